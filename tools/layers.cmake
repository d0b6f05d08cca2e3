# The folders of the program, bottom up, and the folders each may use
# directly; what those use comes along (a folder may include anything below
# it along the arrows, nothing above or beside). Read by the build, which
# makes one library per folder, and by check_layers.cmake.
set(TUVERO_LAYERS platform io base module wad dmm dmi play forward backward app)
set(TUVERO_USES_platform)
set(TUVERO_USES_io platform)
set(TUVERO_USES_base io)
set(TUVERO_USES_module base)
set(TUVERO_USES_wad base)
set(TUVERO_USES_dmm wad)
set(TUVERO_USES_dmi module wad)
set(TUVERO_USES_play module dmm)
set(TUVERO_USES_forward dmm dmi)
set(TUVERO_USES_backward play dmm dmi)
set(TUVERO_USES_app forward backward)
