# Every outside library, as a target named deps::<name>.

find_package(Threads REQUIRED)

function(quorin_dependency name)
  add_library(deps::${name} INTERFACE IMPORTED GLOBAL)
  if(NOT QUORIN_PORTABLE_ONLY)
    target_link_libraries(deps::${name} INTERFACE ${ARGN})
  endif()
endfunction()

if(NOT QUORIN_PORTABLE_ONLY)
  find_package(Boost 1.74 REQUIRED COMPONENTS program_options)
  find_package(OpenSSL REQUIRED)
  find_package(PkgConfig REQUIRED)
  # Not curlpp: Debian's pkg-config file for it names folders that do not exist.
  pkg_check_modules(curl REQUIRED IMPORTED_TARGET libcurl)
  pkg_check_modules(hiredis REQUIRED IMPORTED_TARGET hiredis)
  pkg_check_modules(muparser REQUIRED IMPORTED_TARGET muparser)
endif()

quorin_dependency(boost Boost::headers)
quorin_dependency(program_options Boost::program_options)
quorin_dependency(ssl OpenSSL::SSL)
quorin_dependency(crypto OpenSSL::Crypto)
quorin_dependency(curlpp curlpp PkgConfig::curl)
quorin_dependency(hiredis PkgConfig::hiredis)
quorin_dependency(muparser PkgConfig::muparser)
quorin_dependency(pam pam)

target_compile_definitions(deps::boost INTERFACE BOOST_BIND_GLOBAL_PLACEHOLDERS)
