# Animation files: each data/anm/NAME.txt becomes NAME.anm.
file(GLOB qx_anm_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/anm/*.txt)
list(SORT qx_anm_sources)
foreach(src ${qx_anm_sources})
    get_filename_component(name ${src} NAME_WE)
    add_custom_command(OUTPUT ${QX_DATA_STAGE}/${name}.anm
        COMMAND qxdata anm -o ${QX_DATA_STAGE}/${name}.anm ${src}
        DEPENDS qxdata ${src}
        VERBATIM)
    list(APPEND QX_DATA_FILES ${QX_DATA_STAGE}/${name}.anm)
endforeach()
