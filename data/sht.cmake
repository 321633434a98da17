# Shot files: each data/sht/NAME.txt becomes NAME.sht.
qx_data_from_text(sht sht sht)
