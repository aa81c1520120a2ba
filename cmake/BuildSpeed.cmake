# What keeps the build short on a small machine. The test binaries each link every library with
# its debug info: the LLVM linker does that several times faster than the GNU one.
option(LOVIRAZS_LLD "Link with the LLVM linker when it is installed" ON)
find_program(LOVIR_LLD NAMES ld.lld)
if(LOVIRAZS_LLD AND LOVIR_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# The test sources get line tables only (-g1: stacks and breakpoints by line, no variables),
# about a fifth less compile time; the program's units keep their full debug information.
option(LOVIRAZS_TEST_FULL_DEBUG "Full debug information for the test sources too" OFF)
