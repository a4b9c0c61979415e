# Sale screen: scan → line shown in the cart over a 100,000-presentation
# local catalog, keychain write included (in-memory keychain).
add_executable(bench_turno ${CMAKE_CURRENT_LIST_DIR}/bench_turno.cpp)
target_link_libraries(bench_turno PRIVATE App CatalogoPruebas benchmark::benchmark)
