# Animation files: each data/anm/NAME.txt becomes NAME.anm.
qx_data_from_text(anm anm anm)
