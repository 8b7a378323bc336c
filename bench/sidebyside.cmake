# Side-by-side streaming benchmark: softcam's stream taken by our receiver and by aravis's, driven
# through its C API (libaravis-dev), one table. A script, run inside a private network namespace
# by `cmake --build build --target bench_sidebyside`.
add_executable(bench_sidebyside_receiver ${CMAKE_CURRENT_LIST_DIR}/sidebyside_receiver.cpp)
target_link_libraries(bench_sidebyside_receiver PRIVATE KyAppUtils KyStream KyDevice KyCommandLine)

find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(KY_ARAVIS QUIET IMPORTED_TARGET aravis-0.8)
endif()
if(KY_ARAVIS_FOUND)
  add_executable(bench_sidebyside_arv ${CMAKE_CURRENT_LIST_DIR}/sidebyside_arv.cpp)
  target_link_libraries(bench_sidebyside_arv PRIVATE PkgConfig::KY_ARAVIS KyCommandLine Threads::Threads)
  add_custom_target(bench_sidebyside
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/netns-run /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/sidebyside.py
            $<TARGET_FILE:softcam> $<TARGET_FILE:bench_sidebyside_receiver> $<TARGET_FILE:bench_sidebyside_arv>
    DEPENDS softcam bench_sidebyside_receiver bench_sidebyside_arv
    USES_TERMINAL
    COMMENT "softcam -> our receiver and aravis's receiver, side by side")
else()
  list(APPEND ky_bench_left_out "bench_sidebyside (libaravis-dev, libusb-1.0-0-dev)")
endif()
