# The files the patcher replaces, in the order it takes them, with their payloads: the one
# place that holds their sizes. The build checks every payload against its row and generates
# the program's target list and the payload lines of its resource script from this table.
#
#   PATH       the game's file, below its folder
#   ID         the payload's "BINARY" resource ID
#   UNPATCHED  the size the game's file has before the patch: the only size it is replaced at
#   PAYLOAD    the payload file in resources/, and SIZE, its size
#   MPEG       frames and padded frames of a sound payload; TEXT, lines of a text payload

veskarn_patch_target(PATH "Sound/Li13_01_84.mp3" ID 104 UNPATCHED 47889
                     PAYLOAD Li13_01_84.mp3 SIZE 16196 MPEG 155 76)
veskarn_patch_target(PATH "Sound/Sc1Gen_09.mp3" ID 103 UNPATCHED 22849
                     PAYLOAD Sc1Gen_09.mp3 SIZE 7837 MPEG 75 37)
veskarn_patch_target(PATH "Models/Sound.txt" ID 102 UNPATCHED 83730
                     PAYLOAD Sound.txt SIZE 129099 TEXT 1657)
