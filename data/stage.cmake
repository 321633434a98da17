# Stage backgrounds: each data/std/stNN.txt becomes stNN.std, and each data/std/anm/NAME.txt
# the animation file NAME.anm that a stage names.
file(GLOB qx_std_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/std/*.txt)
list(SORT qx_std_sources)
foreach(src ${qx_std_sources})
    get_filename_component(name ${src} NAME_WE)
    add_custom_command(OUTPUT ${QX_DATA_STAGE}/${name}.std
        COMMAND qxdata std -o ${QX_DATA_STAGE}/${name}.std ${src}
        DEPENDS qxdata ${src}
        VERBATIM)
    list(APPEND QX_DATA_FILES ${QX_DATA_STAGE}/${name}.std)
endforeach()
file(GLOB qx_std_anm_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/std/anm/*.txt)
list(SORT qx_std_anm_sources)
foreach(src ${qx_std_anm_sources})
    get_filename_component(name ${src} NAME_WE)
    add_custom_command(OUTPUT ${QX_DATA_STAGE}/${name}.anm
        COMMAND qxdata anm -o ${QX_DATA_STAGE}/${name}.anm ${src}
        DEPENDS qxdata ${src}
        VERBATIM)
    list(APPEND QX_DATA_FILES ${QX_DATA_STAGE}/${name}.anm)
endforeach()
