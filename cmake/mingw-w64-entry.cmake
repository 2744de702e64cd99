# Included after each project() by the MinGW toolchain: every executable enters at wmain or wWinMain,
# unless it says it enters at the plain main (TAVROLIN_PLAIN_MAIN), as a program whose start-up is
# the same on every system does.
add_link_options("$<$<AND:$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>,$<NOT:$<BOOL:$<TARGET_PROPERTY:TAVROLIN_PLAIN_MAIN>>>>:-municode>")
