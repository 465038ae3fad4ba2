# The examples (examples/), built here with the DLL of this build for the
# suite's `examples` entry and scripts/demo.sh. examples/CMakeLists.txt is
# the kit's own project, which builds them against an installed kit.
set(QUORVEL_EXAMPLES ${PROJECT_SOURCE_DIR}/examples)

# The typical exchange, linked through the import library and the header.
add_executable(exchange ${QUORVEL_EXAMPLES}/exchange.c)
target_link_libraries(exchange PRIVATE Quorvel)
target_compile_options(exchange PRIVATE -Wall -Wextra -Werror)
target_link_options(exchange PRIVATE -static)

# The same exchange with the DLL loaded at run time: the header only.
add_executable(load_at_run_time ${QUORVEL_EXAMPLES}/load_at_run_time.c)
target_include_directories(load_at_run_time PRIVATE ${PROJECT_SOURCE_DIR}/include)
target_compile_options(load_at_run_time PRIVATE -Wall -Wextra -Werror -pedantic)
target_link_options(load_at_run_time PRIVATE -static)
add_dependencies(load_at_run_time Quorvel)

# The acquisition program (a port-2 worker thread, port-1 commands, an
# unplug survived) and its test through an unplug and a plug-in; the
# streaming application (a session per device, a session stream on a
# worker thread, WaitForDevice after each unplug).
foreach(example acquisition acquisition_test streaming)
  add_executable(${example} ${QUORVEL_EXAMPLES}/${example}.c)
  target_compile_options(${example} PRIVATE -Wall -Wextra -Werror)
  target_link_options(${example} PRIVATE -static)
endforeach()
target_link_libraries(acquisition PRIVATE Quorvel)
target_link_libraries(streaming PRIVATE Quorvel)
