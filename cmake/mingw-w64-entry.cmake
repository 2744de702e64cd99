# Included after each project() by the MinGW toolchain: every executable enters at wmain or wWinMain.
add_link_options("$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-municode>")
