# Text files the game reads as they stand (musiccmt.txt): each data/text/NAME.txt, written in
# UTF-8, becomes NAME.txt in CP932.
qx_data_from_text(text cp932 txt)
