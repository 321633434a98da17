# The manual's pages: each data/help/help_NN.txt is drawn into help_NN.png (the help screen
# decodes one into help.anm's page texture when it is opened).
qx_data_from_text(help picture png)
