# SPDX-License-Identifier: MIT
# cmake "-DPROMTOOL_ARGS=test;rules;FILE" -P RunPromtool.cmake
# Looked up when the test runs, not when the build is configured: a build
# configured before promtool was installed still runs it, and one without it
# fails with the package to install instead of CTest's "Not Run".
cmake_minimum_required(VERSION 3.25)
find_program(promtool promtool)
if(NOT promtool)
  message(FATAL_ERROR "promtool is missing: install the package prometheus (scripts/deps.sh lists it among TEST_PACKAGES)")
endif()
execute_process(COMMAND ${promtool} ${PROMTOOL_ARGS} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  string(REPLACE ";" " " command "${PROMTOOL_ARGS}")
  message(FATAL_ERROR "promtool ${command} failed (${status})")
endif()
