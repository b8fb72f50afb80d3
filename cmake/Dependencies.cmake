# Everything the library links against, gathered in one interface target.
find_package(Threads REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
# The client to real domain controllers.
pkg_check_modules(LDAP REQUIRED IMPORTED_TARGET ldap lber)
# Password checks with the domain's KDC.
pkg_check_modules(KRB5 REQUIRED IMPORTED_TARGET krb5)

add_library(orvlib_deps INTERFACE)
# libresolv: the DC locator asks DNS for SRV records with a resolver state of its own.
target_link_libraries(orvlib_deps INTERFACE Threads::Threads SQLite::SQLite3 OpenSSL::Crypto PkgConfig::LDAP PkgConfig::KRB5 resolv
                      ${CMAKE_DL_LIBS})

# The command-line tool's parser and JSON writer (header-only; not linked into the library).
find_package(CLI11 2 REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
