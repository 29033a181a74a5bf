# Warnings on and treated as errors, for g++ 12 and clang 14.
add_library(vexlo_warnings INTERFACE)
target_compile_options(vexlo_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align -Wnull-dereference -Wdouble-promotion
  -Wformat=2 -Wimplicit-fallthrough -Werror)

# The driver core converts between register widths everywhere: every narrowing there must be explicit.
add_library(vexlo_strict_warnings INTERFACE)
target_compile_options(vexlo_strict_warnings INTERFACE -Wconversion -Wsign-conversion)
