# Print agent: idle memory and CPU, and revision-to-CUPS latency. A program
# that starts the agent, a private cupsd and the test back office; not a test.
add_executable(bench_agente ${CMAKE_CURRENT_LIST_DIR}/bench_agente.cpp)
set_target_properties(bench_agente PROPERTIES AUTOMOC OFF)
target_link_libraries(bench_agente PRIVATE apoyo_agente backoffice_prueba_nucleo benchmark::benchmark)
