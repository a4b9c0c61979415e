# Screens fed oversized answers (lists, floor plan, one document, one PDF)
# against the local test back office.
add_executable(bench_listas ${CMAKE_CURRENT_LIST_DIR}/bench_listas.cpp ${CMAKE_SOURCE_DIR}/tests/apoyo/apoyo_qt.cpp)
target_include_directories(bench_listas PRIVATE ${CMAKE_SOURCE_DIR}/tests/apoyo)
target_link_libraries(bench_listas PRIVATE App backoffice_prueba_nucleo benchmark::benchmark Qt6::Test)
