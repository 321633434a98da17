# Dialogue files: a stage has nine, stNNa.msg to stNNi.msg, one for each character and shot type
# (character 0 a-c, 1 d-f, 2 g-i). data/msg/stNN_pl0C.txt is character C's dialogue, made into
# its three shot types' files; a stage whose characters all say the same has one source,
# data/msg/stNN.txt, made into all nine.
file(GLOB qx_msg_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/msg/*.txt)
list(SORT qx_msg_sources)
set(qx_msg_suffixes a b c d e f g h i)
foreach(src ${qx_msg_sources})
    get_filename_component(name ${src} NAME_WE)
    if(name MATCHES "^(st[0-9][0-9])_pl0([0-2])$")
        set(stage ${CMAKE_MATCH_1})
        math(EXPR from "${CMAKE_MATCH_2} * 3")
        list(SUBLIST qx_msg_suffixes ${from} 3 suffixes)
    elseif(name MATCHES "^st[0-9][0-9]$")
        set(stage ${name})
        set(suffixes ${qx_msg_suffixes})
    else()
        message(FATAL_ERROR "data/msg/${name}.txt: name it stNN.txt or stNN_pl0C.txt (C 0-2)")
    endif()
    list(POP_FRONT suffixes suffix)
    set(first ${QX_DATA_STAGE}/${stage}${suffix}.msg)
    set(copies "")
    set(outputs ${first})
    foreach(suffix ${suffixes})
        list(APPEND copies COMMAND ${CMAKE_COMMAND} -E copy ${first} ${QX_DATA_STAGE}/${stage}${suffix}.msg)
        list(APPEND outputs ${QX_DATA_STAGE}/${stage}${suffix}.msg)
    endforeach()
    add_custom_command(OUTPUT ${outputs}
        COMMAND qxdata msg -o ${first} ${src}
        ${copies}
        DEPENDS qxdata ${src}
        VERBATIM)
    list(APPEND QX_DATA_FILES ${outputs})
endforeach()
