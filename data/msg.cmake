# Dialogue files: each data/msg/stNN.txt becomes the stage's nine dialogue files stNNa.msg to
# stNNi.msg (one for each character and shot type), all the same for now.
file(GLOB qx_msg_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/msg/*.txt)
list(SORT qx_msg_sources)
foreach(src ${qx_msg_sources})
    get_filename_component(name ${src} NAME_WE)
    set(first ${QX_DATA_STAGE}/${name}a.msg)
    set(copies "")
    set(outputs ${first})
    foreach(suffix b c d e f g h i)
        list(APPEND copies COMMAND ${CMAKE_COMMAND} -E copy ${first} ${QX_DATA_STAGE}/${name}${suffix}.msg)
        list(APPEND outputs ${QX_DATA_STAGE}/${name}${suffix}.msg)
    endforeach()
    add_custom_command(OUTPUT ${outputs}
        COMMAND qxdata msg -o ${first} ${src}
        ${copies}
        DEPENDS qxdata ${src}
        VERBATIM)
    list(APPEND QX_DATA_FILES ${outputs})
endforeach()
