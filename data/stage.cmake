# Stage backgrounds: each data/std/stNN.txt becomes stNN.std, and each data/std/anm/NAME.txt
# the animation file NAME.anm that a stage names.
qx_data_from_text(std std std)
qx_data_from_text(std/anm anm anm)
