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
  # Neither has a pkg-config file to trust; found like this, a cross build takes them from its own root.
  foreach(name curlpp pam)
    find_library(QUORIN_${name}_LIBRARY ${name} REQUIRED)
  endforeach()
  find_path(QUORIN_curlpp_INCLUDE curlpp/cURLpp.hpp REQUIRED)
  find_path(QUORIN_pam_INCLUDE security/pam_appl.h REQUIRED)
endif()

quorin_dependency(boost Boost::headers)
quorin_dependency(program_options Boost::program_options)
quorin_dependency(ssl OpenSSL::SSL)
quorin_dependency(crypto OpenSSL::Crypto)
quorin_dependency(curlpp ${QUORIN_curlpp_LIBRARY} PkgConfig::curl)
quorin_dependency(hiredis PkgConfig::hiredis)
quorin_dependency(muparser PkgConfig::muparser)
quorin_dependency(pam ${QUORIN_pam_LIBRARY})

target_compile_definitions(deps::boost INTERFACE BOOST_BIND_GLOBAL_PLACEHOLDERS)
if(NOT QUORIN_PORTABLE_ONLY)
  target_include_directories(deps::curlpp SYSTEM INTERFACE ${QUORIN_curlpp_INCLUDE})
  target_include_directories(deps::pam SYSTEM INTERFACE ${QUORIN_pam_INCLUDE})
endif()
