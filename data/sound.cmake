# Sound effects and music, synthesized from data/sound: the 68 effect files go into the archive,
# the music table qxbgm.fmt too (the game asks for "../../bgm/qxbgm.fmt", found by its bare
# name), and the music archive qxbgm.dat beside the executable.
set(qx_sound_src ${CMAKE_CURRENT_SOURCE_DIR}/sound)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${qx_sound_src}/effects.txt)

file(STRINGS ${qx_sound_src}/effects.txt qx_sound_lines REGEX "^[A-Za-z0-9_]+\\.wav")
set(qx_sound_outputs "")
foreach(line ${qx_sound_lines})
    string(REGEX MATCH "^[A-Za-z0-9_]+\\.wav" name "${line}")
    list(APPEND qx_sound_outputs ${QX_DATA_STAGE}/sound/${name})
endforeach()

add_custom_command(OUTPUT ${qx_sound_outputs}
    COMMAND qxdata synth-effects -o ${QX_DATA_STAGE}/sound ${qx_sound_src}/effects.txt
    DEPENDS qxdata ${qx_sound_src}/effects.txt
    COMMENT "Synthesizing the sound effects"
    VERBATIM)
list(APPEND QX_DATA_FILES ${qx_sound_outputs})

add_custom_command(OUTPUT ${QX_DATA_STAGE}/qxbgm.fmt ${CMAKE_BINARY_DIR}/qxbgm.dat
    COMMAND qxdata synth-music --fmt ${QX_DATA_STAGE}/qxbgm.fmt --dat ${CMAKE_BINARY_DIR}/qxbgm.dat
            ${qx_sound_src}/music.txt
    DEPENDS qxdata ${qx_sound_src}/music.txt
    COMMENT "Synthesizing the music"
    VERBATIM)
list(APPEND QX_DATA_FILES ${QX_DATA_STAGE}/qxbgm.fmt)
add_custom_target(qx_bgm ALL DEPENDS ${CMAKE_BINARY_DIR}/qxbgm.dat)
add_dependencies(qx09 qx_bgm)
