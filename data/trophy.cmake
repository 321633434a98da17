# The achievement texts: data/trophy/trophy.txt (UTF-8) becomes the archive's trophy.txt (CP932).
add_custom_command(OUTPUT ${QX_DATA_STAGE}/trophy.txt
    COMMAND qxdata trophy -o ${QX_DATA_STAGE}/trophy.txt ${CMAKE_CURRENT_SOURCE_DIR}/trophy/trophy.txt
    DEPENDS qxdata ${CMAKE_CURRENT_SOURCE_DIR}/trophy/trophy.txt
    VERBATIM)
list(APPEND QX_DATA_FILES ${QX_DATA_STAGE}/trophy.txt)
