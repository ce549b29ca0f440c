# Helpers every module uses, so that warnings, sanitizers and tests are set one way.

set(QM_WARNINGS -Wall -Wextra -Werror -Wno-unused-parameter -Wno-missing-field-initializers)

# Unity builds (qm_unity_directory, at the end of this file).
option(QM_UNITY "Compile each target's sources in batches" ON)
set(QM_UNITY_BATCH 8 CACHE STRING "Sources per batch of a unity build")
if(QM_UNITY)
  # A class of one source whose member has a type from that source's
  # anonymous namespace is fine; in a batch the source counts as a header.
  list(APPEND QM_WARNINGS -Wno-subobject-linkage)
endif()

if(QM_SANITIZE)
  add_compile_options(-fsanitize=${QM_SANITIZE} -fno-omit-frame-pointer)
  if(QM_SANITIZE MATCHES "thread")
    # GCC warns that asio's atomic fences are unsupported under TSan.
    add_compile_options(-Wno-error=tsan)
    # Tests, and the processes they start, read the suppressions for the
    # internals of uninstrumented libraries (tsan.supp), with the longest
    # access history so that both stacks of a report can be restored and
    # matched; added to any TSAN_OPTIONS of the caller.
    set(QM_TEST_ENVIRONMENT_MODIFICATION
      "TSAN_OPTIONS=string_append::history_size=7:suppressions=${CMAKE_CURRENT_LIST_DIR}/tsan.supp")
  endif()
  add_link_options(-fsanitize=${QM_SANITIZE})
endif()

# Tests that start a browser (label `browser`) take one of the machine's
# browser slots, a CTest resource, so that no more browsers run at once than
# the cores this build may use can serve (one per two cores, but two on two
# or three cores: a browser test spends most of its time waiting on its page
# and the recorder, and on two cores one slot leaves the whole run waiting on
# browsers one after another); other tests keep running beside them. The
# resource file is made here; ctest finds it through CTEST_RESOURCE_SPEC_FILE.
execute_process(COMMAND nproc OUTPUT_VARIABLE QM_CORES OUTPUT_STRIP_TRAILING_WHITESPACE)
math(EXPR QM_BROWSER_SLOTS "${QM_CORES} / 2")
if(QM_BROWSER_SLOTS LESS 2 AND QM_CORES GREATER 1)
  set(QM_BROWSER_SLOTS 2)
elseif(QM_BROWSER_SLOTS LESS 1)
  set(QM_BROWSER_SLOTS 1)
endif()
set(CTEST_RESOURCE_SPEC_FILE ${CMAKE_BINARY_DIR}/test-resources.json)
file(CONFIGURE OUTPUT ${CTEST_RESOURCE_SPEC_FILE} CONTENT
  "{\"version\": {\"major\": 1, \"minor\": 0}, \"local\": [{\"browsers\": [{\"id\": \"0\", \"slots\": ${QM_BROWSER_SLOTS}}]}]}\n")

# qm_module(<name> SOURCES ... [DEPS ...] [PKG ...])
# A static library with public headers in <module>/include and private sources.
function(qm_module name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS;PRIVATE_DEPS;INCLUDE" ${ARGN})
  add_library(${name} STATIC ${M_SOURCES})
  if(M_INCLUDE)
    target_include_directories(${name} PUBLIC ${M_INCLUDE})
  else()
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  endif()
  target_link_libraries(${name} PUBLIC ${M_DEPS} PRIVATE ${M_PRIVATE_DEPS})
  target_compile_options(${name} PRIVATE ${QM_WARNINGS})
endfunction()

# Paths of the programs and scripts that tests start lie in the checkout and
# its build folder, so they differ between checkouts. They are defined only
# for the sources that name them: every other source then compiles with the
# same command in every checkout, and the compiler cache serves them all.
#   qm_path_definitions(<target> [<MACRO> <value> ...])
# Definitions made for every test (qm_shared_path_definitions) reach the
# sources of <target> that name them too; qm_test() registers its binaries.
function(qm_shared_path_definitions)
  set_property(GLOBAL APPEND PROPERTY QM_SHARED_PATH_DEFINITIONS ${ARGN})
endfunction()

function(qm_path_definitions target)
  set_property(TARGET ${target} APPEND PROPERTY QM_PATH_DEFINITIONS ${ARGN})
  get_property(queued TARGET ${target} PROPERTY QM_PATH_DEFINITIONS_QUEUED)
  if(NOT queued)
    set_property(TARGET ${target} PROPERTY QM_PATH_DEFINITIONS_QUEUED TRUE)
    # A deferred call reads variables when it runs: the name goes in as text.
    cmake_language(EVAL CODE
      "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL qm_apply_path_definitions [[${target}]])")
  endif()
endfunction()

function(qm_apply_path_definitions target)
  get_property(definitions TARGET ${target} PROPERTY QM_PATH_DEFINITIONS)
  get_property(shared GLOBAL PROPERTY QM_SHARED_PATH_DEFINITIONS)
  list(APPEND definitions ${shared})
  list(LENGTH definitions count)
  if(count EQUAL 0)
    return()
  endif()
  math(EXPR last "${count} - 1")
  get_target_property(sources ${target} SOURCES)
  get_target_property(directory ${target} SOURCE_DIR)
  foreach(source IN LISTS sources)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${directory} OUTPUT_VARIABLE file)
    if(source MATCHES "^\\$<" OR NOT EXISTS ${file})
      continue()
    endif()
    file(READ ${file} text)
    # A header of the tests' own, included by name, may name a path too.
    get_filename_component(here ${file} DIRECTORY)
    get_target_property(includes ${target} INCLUDE_DIRECTORIES)
    string(REGEX MATCHALL "#include \"[^\"]+\"" quoted "${text}")
    foreach(line IN LISTS quoted)
      string(REGEX REPLACE "#include \"([^\"]+)\"" "\\1" header "${line}")
      foreach(base IN LISTS here includes)
        if(NOT base MATCHES "^\\$<" AND EXISTS ${base}/${header})
          file(READ ${base}/${header} header_text)
          string(APPEND text "${header_text}")
          break()
        endif()
      endforeach()
    endforeach()
    foreach(i RANGE 0 ${last} 2)
      math(EXPR v "${i} + 1")
      list(GET definitions ${i} macro)
      list(GET definitions ${v} value)
      string(FIND "${text}" "${macro}" at)
      if(at GREATER -1)
        set_property(SOURCE ${file} TARGET_DIRECTORY ${target} APPEND PROPERTY
          COMPILE_DEFINITIONS "${macro}=\"${value}\"")
      endif()
    endforeach()
  endforeach()
endfunction()

# qm_test(<name> SOURCES ... DEPS ... [LABELS ...] [MAIN <main target>])
# One test binary per module; ctest runs it as one test per gtest case.
function(qm_test name)
  cmake_parse_arguments(T "" "MAIN;TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  if(NOT T_MAIN)
    set(T_MAIN qm_test_main)
  endif()
  # Tests that start desktop programs (a recorder, a browser, the stand-in
  # meeting clients) each run in a PID namespace of their own, so that no
  # test sees another's processes.
  if(T_LABELS MATCHES "desktop|browser|wayland")
    set(T_MAIN ${T_MAIN}_own_pids)
  endif()
  target_link_libraries(${name} PRIVATE ${T_DEPS} ${T_MAIN} GTest::gtest GTest::gmock)
  qm_path_definitions(${name})
  target_compile_options(${name} PRIVATE ${QM_WARNINGS})
  # Test code is glue over the libraries it links: in the default build it is
  # optimised less and carries line tables only, which compiles it about a
  # third faster; the libraries keep the build type's flags.
  if(CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo")
    target_compile_options(${name} PRIVATE -O1 -g1)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  # A desktop test on a loaded two-core machine may take several times as
  # long as alone; only a hung one reaches this bound.
  if(T_LABELS MATCHES "desktop|browser|wayland" AND T_TIMEOUT LESS 600)
    set(T_TIMEOUT 600)
  endif()
  set(props TIMEOUT ${T_TIMEOUT})
  if("browser" IN_LIST T_LABELS)
    list(APPEND props RESOURCE_GROUPS "browsers:1")
  endif()
  if(QM_TEST_ENVIRONMENT_MODIFICATION)
    list(APPEND props ENVIRONMENT_MODIFICATION "${QM_TEST_ENVIRONMENT_MODIFICATION}")
  endif()
  include(GoogleTest)
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    TEST_LIST ${name}_TESTS
    PROPERTIES ${props}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  # Labels go on after discovery: discovery passes its properties on as one
  # flat list, so a second label would be read as a property name.
  if(T_LABELS)
    set(labels_script ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
    file(WRITE ${labels_script}
      "foreach(test IN LISTS ${name}_TESTS)\n"
      "  set_tests_properties(\"\${test}\" PROPERTIES LABELS \"${T_LABELS}\")\n"
      "endforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_script})
  endif()
endfunction()

# qm_fuzz_target(<name> SOURCE <file> CORPUS <dir> DEPS ... [INSTRUMENT <targets>])
# A fuzz target. With clang and QM_FUZZ it is a libFuzzer binary (the
# INSTRUMENT libraries built for coverage); otherwise it runs over its seed
# corpus. Either way the corpus runs as an ordinary test.
option(QM_FUZZ "Build the fuzz targets with libFuzzer (clang only)" OFF)
function(qm_fuzz_target name)
  cmake_parse_arguments(F "" "SOURCE;CORPUS" "DEPS;INSTRUMENT" ${ARGN})
  add_executable(${name} ${F_SOURCE})
  target_link_libraries(${name} PRIVATE ${F_DEPS})
  target_compile_options(${name} PRIVATE ${QM_WARNINGS})
  set(args "")
  if(QM_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    foreach(target ${F_INSTRUMENT})
      target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
    endforeach()
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set(args -runs=0)
  else()
    target_link_libraries(${name} PRIVATE qm_fuzz_corpus_main)
  endif()
  if(BUILD_TESTING)
    add_test(NAME ${name}_corpus COMMAND ${name} ${args} ${F_CORPUS})
  endif()
endfunction()

# Unity builds. Most of a source's compile time goes to the headers it
# includes (GoogleTest, nlohmann/json, asio, Qt, the standard library) and to
# the inline code they bring, so each target's sources compile in batches: a
# generated source per batch includes QM_UNITY_BATCH of them. The batch
# sources name their members by paths relative to themselves, so that the
# same commit compiles to the same batch sources in every checkout and the
# compiler cache serves them all (CMake's own UNITY_BUILD names them by
# absolute path). Sources with definitions or options of their own (see
# qm_path_definitions), sources that include Xlib and sources marked
# SKIP_UNITY_BUILD_INCLUSION compile on their own. Within one target, names at file scope in anonymous
# namespaces, static functions and macros of a source must therefore not
# clash with another source's.

function(qm_unity_target target)
  get_target_property(type ${target} TYPE)
  if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
    return()
  endif()
  get_target_property(imported ${target} IMPORTED)
  get_target_property(skip ${target} QM_NO_UNITY)
  if(imported OR skip)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(directory ${target} SOURCE_DIR)
  get_target_property(binary ${target} BINARY_DIR)
  set(members "")
  foreach(source IN LISTS sources)
    if(source MATCHES "^\\$<" OR NOT source MATCHES "\\.(cc|cpp|cxx)$")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${directory} OUTPUT_VARIABLE file)
    cmake_path(IS_PREFIX CMAKE_BINARY_DIR ${file} generated)
    if(generated OR NOT EXISTS ${file})
      continue()
    endif()
    # A source two targets share is batched by each of them.
    get_property(batched SOURCE ${file} TARGET_DIRECTORY ${target} PROPERTY QM_UNITY_BATCHED)
    if(batched)
      list(APPEND members ${file})
      continue()
    endif()
    set(own "")
    foreach(property COMPILE_DEFINITIONS COMPILE_OPTIONS COMPILE_FLAGS INCLUDE_DIRECTORIES
                     SKIP_UNITY_BUILD_INCLUSION HEADER_FILE_ONLY GENERATED)
      get_property(value SOURCE ${file} TARGET_DIRECTORY ${target} PROPERTY ${property})
      if(value)
        set(own TRUE)
      endif()
    endforeach()
    # Xlib's macros (Status, Bool, None, Success...) would rename whatever
    # the sources after it in a batch declare.
    file(STRINGS ${file} xlib REGEX "#include (<X11/|\"xlib.h\"|\"x11_window_ids.h\")" LIMIT_COUNT 1)
    if(xlib)
      set(own TRUE)
    endif()
    if(NOT own)
      list(APPEND members ${file})
    endif()
  endforeach()
  list(LENGTH members count)
  if(count LESS 2)
    return()
  endif()
  set(folder ${binary}/qm_unity/${target})
  set(made "")
  set(index 0)
  while(members)
    list(LENGTH members count)
    if(count GREATER QM_UNITY_BATCH)
      list(SUBLIST members 0 ${QM_UNITY_BATCH} batch)
      list(SUBLIST members ${QM_UNITY_BATCH} -1 members)
    else()
      set(batch ${members})
      set(members "")
    endif()
    set(text "// Generated: a batch of the sources of ${target}.\n")
    foreach(file IN LISTS batch)
      cmake_path(RELATIVE_PATH file BASE_DIRECTORY ${folder} OUTPUT_VARIABLE relative)
      string(APPEND text "#include \"${relative}\"\n")
    endforeach()
    set(unity ${folder}/unity_${index}.cc)
    file(CONFIGURE OUTPUT ${unity} CONTENT "${text}")
    list(APPEND made ${unity})
    set_property(SOURCE ${batch} TARGET_DIRECTORY ${target} PROPERTY HEADER_FILE_ONLY ON)
    set_property(SOURCE ${batch} TARGET_DIRECTORY ${target} PROPERTY QM_UNITY_BATCHED ON)
    math(EXPR index "${index} + 1")
  endwhile()
  target_sources(${target} PRIVATE ${made})
  set_property(SOURCE ${made} TARGET_DIRECTORY ${target} PROPERTY SKIP_AUTOGEN ON)
endfunction()

function(qm_unity_directory directory)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    qm_unity_target(${target})
  endforeach()
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    qm_unity_directory(${subdirectory})
  endforeach()
endfunction()
