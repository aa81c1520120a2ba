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

# Unity build: each target compiles its sources in batches, one unit per batch, so that the Qt
# and standard headers are parsed and their templates instantiated once per batch instead of once
# per source. Names local to a source must therefore be distinct within its target.
# -DLOVIRAZS_UNITY=OFF compiles every source on its own (the plain build).
option(LOVIRAZS_UNITY "Compile the sources of each target in batches (unity build)" ON)
set(LOVIRAZS_UNITY_BATCH 8 CACHE STRING "Sources per unity batch")
if(LOVIRAZS_UNITY)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE ${LOVIRAZS_UNITY_BATCH})
  # A batch includes its sources, so GCC takes a class that uses its own source's anonymous
  # namespace for one in a header and warns (hundreds of times, hiding the real warnings); the
  # plain build still reports a true case.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-subobject-linkage)
  endif()
endif()

# The optimised units keep full debug information but without GCC's variable-tracking
# assignments, which take about an eighth of their compile time; a variable's location in
# optimised code is then a little less often known in the debugger.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-fno-var-tracking-assignments)
endif()
