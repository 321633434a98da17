# Enemy script files: each data/ecl/NAME.txt is assembled into NAME.ecl.
qx_data_from_text(ecl ecl ecl)
