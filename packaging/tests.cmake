# Checks of the installation, label "packaging": the desktop entry and the AppStream file against
# their validators, both packages built once (a fixture) and checked by lintian, then installed
# into a throwaway root where the program is started under Xvfb and the server signs a user in.
find_program(DESKTOP_FILE_VALIDATE desktop-file-validate REQUIRED)
find_program(APPSTREAMCLI appstreamcli REQUIRED)
find_program(LINTIAN lintian REQUIRED)
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE deb_architecture OUTPUT_STRIP_TRAILING_WHITESPACE)

add_test(NAME desktop_file_validate
  COMMAND ${DESKTOP_FILE_VALIDATE} ${packaging_dir}/${application_id}.desktop)
# --no-net: the screenshots' addresses are checked for form only, so the check needs no network.
add_test(NAME appstream_validate
  COMMAND ${APPSTREAMCLI} validate --no-net ${packaging_dir}/${application_id}.metainfo.xml)

set(test_packages_dir ${CMAKE_CURRENT_BINARY_DIR}/test-packages)
add_test(NAME packages_build
  COMMAND bash ${packaging_dir}/build-packages.sh ${CMAKE_BINARY_DIR} ${test_packages_dir} ${PROJECT_VERSION})
set_tests_properties(packages_build PROPERTIES FIXTURES_SETUP debian_packages)

foreach(package tarnwick tarnwick-sync)
  add_test(NAME lintian_${package}
    COMMAND ${LINTIAN} --fail-on error --tag-display-limit 0
            ${test_packages_dir}/${package}_${PROJECT_VERSION}_${deb_architecture}.deb)
  set_tests_properties(lintian_${package} PROPERTIES FIXTURES_REQUIRED debian_packages)
endforeach()

add_test(NAME installed_e2e
  COMMAND ${NPM} exec --no -- vitest run --config packaging/e2e/vitest.config.ts
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
set_tests_properties(installed_e2e PROPERTIES FIXTURES_REQUIRED debian_packages LABELS "packaging;e2e" TIMEOUT 300
  ENVIRONMENT "TARNWICK_PACKAGES_DIR=${test_packages_dir};TARNWICK_PACKAGE_VERSION=${PROJECT_VERSION};TARNWICK_TEST_HOST=$<TARGET_FILE:tarnwick_test_host>")

set_tests_properties(desktop_file_validate appstream_validate packages_build lintian_tarnwick lintian_tarnwick-sync
  PROPERTIES LABELS packaging TIMEOUT 300)
