# The ending scripts: each data/ending/NAME.txt becomes NAME.msg (e01-e09 the good endings,
# e10-e12 those of a game cleared with continues, staff1-staff4 the staff rolls by difficulty).
qx_data_from_text(ending ending msg)
