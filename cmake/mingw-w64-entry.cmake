# Included after each project() by the MinGW toolchain: every executable enters at wmain or wWinMain,
# unless it says it enters at the plain main (TAVROLIN_PLAIN_MAIN), as a program whose start-up is
# the same on every system does.
add_link_options("$<$<AND:$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>,$<NOT:$<BOOL:$<TARGET_PROPERTY:TAVROLIN_PLAIN_MAIN>>>>:-municode>")
# The oldest Windows whose loader starts an executable is in its header: Windows 7 (6.1), which has
# every function that is imported by name. What came later (the per-monitor DPI functions) is looked
# up at run time.
add_link_options("$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:LINKER:--major-subsystem-version,6,--minor-subsystem-version,1,--major-os-version,6,--minor-os-version,1>")
