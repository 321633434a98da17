# Enemy script files: each data/ecl/NAME.txt is assembled into NAME.ecl.
file(GLOB qx_ecl_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/ecl/*.txt)
list(SORT qx_ecl_sources)
foreach(src ${qx_ecl_sources})
    get_filename_component(name ${src} NAME_WE)
    add_custom_command(OUTPUT ${QX_DATA_STAGE}/${name}.ecl
        COMMAND qxdata ecl -o ${QX_DATA_STAGE}/${name}.ecl ${src}
        DEPENDS qxdata ${src}
        VERBATIM)
    list(APPEND QX_DATA_FILES ${QX_DATA_STAGE}/${name}.ecl)
endforeach()
