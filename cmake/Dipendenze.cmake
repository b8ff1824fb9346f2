# Everything comes from Debian 12 packages (scripts/pacchetti.txt).
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Network Sql HttpServer WebSockets)
find_package(QCoro6 0.8 REQUIRED COMPONENTS Core Network)
find_package(OpenSSL 3 REQUIRED COMPONENTS Crypto)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium>=1.0.18)

if(SERRAPASSO_TESTS)
    find_package(GTest REQUIRED)
endif()
if(SERRAPASSO_BENCH)
    find_package(benchmark REQUIRED)
endif()
