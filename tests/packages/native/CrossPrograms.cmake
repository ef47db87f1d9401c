# The ARM interpreter's peer programs, built with the Debian cross tools (binutils-arm-none-eabi,
# gcc-arm-none-eabi) and run under qemu-user's qemu-armeb: the differential test's generated program
# and the emulator's output for it. Without the tools the tests that need them skip with a message.
find_program(VELTOR_ARM_AS arm-none-eabi-as)
find_program(VELTOR_ARM_LD arm-none-eabi-ld)
find_program(VELTOR_QEMU_ARMEB qemu-armeb)
find_package(Python3 COMPONENTS Interpreter)
set(VELTOR_ARM_DIFF_FIRST_SEED 1 CACHE STRING "First seed of the ARM interpreter's differential test")
set(VELTOR_ARM_DIFF_SEEDS 300 CACHE STRING "Seeds (blocks) of the ARM interpreter's differential test")

if(VELTOR_ARM_AS AND VELTOR_ARM_LD AND VELTOR_QEMU_ARMEB AND Python3_Interpreter_FOUND)
  set(_dir "${CMAKE_CURRENT_BINARY_DIR}/arm-programs")
  set(_generator "${CMAKE_SOURCE_DIR}/tools/arm-programs/generate.py")
  add_custom_command(
    OUTPUT "${_dir}/differential" "${_dir}/differential.qemu"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${_dir}"
    COMMAND Python3::Interpreter "${_generator}" ${VELTOR_ARM_DIFF_FIRST_SEED} ${VELTOR_ARM_DIFF_SEEDS}
            "${_dir}/differential.s"
    COMMAND ${VELTOR_ARM_AS} -EB -march=armv4 -mfpu=fpa "${_dir}/differential.s" -o "${_dir}/differential.o"
    COMMAND ${VELTOR_ARM_LD} -EB -Ttext=0x10000 "${_dir}/differential.o" -o "${_dir}/differential"
    COMMAND sh -c "'${VELTOR_QEMU_ARMEB}' -cpu sa1110 '${_dir}/differential' > '${_dir}/differential.qemu'"
    DEPENDS "${_generator}" "${CMAKE_BINARY_DIR}/CMakeCache.txt"
    COMMENT "Generating the ARM interpreter's differential program and running it under qemu-armeb"
    VERBATIM)
  # The cases where the two answers differ by design.
  set(_differences "${CMAKE_SOURCE_DIR}/tools/arm-programs/differences.s")
  add_custom_command(
    OUTPUT "${_dir}/differences" "${_dir}/differences.qemu"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${_dir}"
    COMMAND ${VELTOR_ARM_AS} -EB -march=armv4 -mfpu=fpa "${_differences}" -o "${_dir}/differences.o"
    COMMAND ${VELTOR_ARM_LD} -EB -Ttext=0x10000 "${_dir}/differences.o" -o "${_dir}/differences"
    COMMAND sh -c "'${VELTOR_QEMU_ARMEB}' -cpu sa1110 '${_dir}/differences' > '${_dir}/differences.qemu'"
    DEPENDS "${_differences}"
    COMMENT "Assembling the ARM interpreter's differences from qemu-armeb and running them there"
    VERBATIM)
  add_custom_target(veltor_arm_programs DEPENDS "${_dir}/differential" "${_dir}/differential.qemu"
                    "${_dir}/differences" "${_dir}/differences.qemu")
  add_dependencies(packages_tests veltor_arm_programs)
  # The first seed, read by the test to name a failing block's seed.
  file(WRITE "${_dir}/differential.first" "${VELTOR_ARM_DIFF_FIRST_SEED}\n")
  target_compile_definitions(packages_tests PRIVATE VELTOR_ARM_PROGRAMS_DIR="${_dir}")
else()
  message(STATUS "ARM cross tools or qemu-armeb not found (install binutils-arm-none-eabi and qemu-user): "
                 "the ARM interpreter's tests against them are skipped")
endif()

# The native functions of a test package: assembled, linked against the glue slots of the generated
# symbol file at the address where a code binary without relocation runs, and cut to its bytes; the
# symbol list gives each function's offset.
find_program(VELTOR_ARM_OBJCOPY arm-none-eabi-objcopy)
find_program(VELTOR_ARM_NM arm-none-eabi-nm)
if(VELTOR_ARM_AS AND VELTOR_ARM_LD AND VELTOR_ARM_OBJCOPY AND VELTOR_ARM_NM)
  set(_glue_dir "${CMAKE_CURRENT_BINARY_DIR}/glue-programs")
  set(_glue_source "${CMAKE_CURRENT_SOURCE_DIR}/packages/native/glue-programs.s")
  add_custom_command(
    OUTPUT "${_glue_dir}/glue-programs.bin" "${_glue_dir}/glue-programs.syms"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${_glue_dir}"
    COMMAND ${VELTOR_ARM_AS} -EB -march=armv4 "${_glue_source}" -o "${_glue_dir}/glue-programs.o"
    COMMAND ${VELTOR_ARM_LD} -EB -Ttext=0x20000000 -e 0x20000000 "${_glue_dir}/glue-programs.o"
            "${VELTOR_GLUE_SYMBOLS}" -o "${_glue_dir}/glue-programs.elf"
    COMMAND ${VELTOR_ARM_OBJCOPY} -O binary "${_glue_dir}/glue-programs.elf" "${_glue_dir}/glue-programs.bin"
    COMMAND sh -c "'${VELTOR_ARM_NM}' '${_glue_dir}/glue-programs.elf' > '${_glue_dir}/glue-programs.syms'"
    DEPENDS "${_glue_source}" "${VELTOR_GLUE_SYMBOLS}"
    COMMENT "Assembling the native functions of the glue tests"
    VERBATIM)
  # The natives of the end-to-end case package-native-glue, whose bytes the case carries.
  set(_case_source "${CMAKE_CURRENT_SOURCE_DIR}/packages/native/package-native-case.s")
  add_custom_command(
    OUTPUT "${_glue_dir}/package-native-case.bin"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${_glue_dir}"
    COMMAND ${VELTOR_ARM_AS} -EB -march=armv4 "${_case_source}" -o "${_glue_dir}/package-native-case.o"
    COMMAND ${VELTOR_ARM_LD} -EB -Ttext=0x20000000 -e 0x20000000 "${_glue_dir}/package-native-case.o"
            "${VELTOR_GLUE_SYMBOLS}" -o "${_glue_dir}/package-native-case.elf"
    COMMAND ${VELTOR_ARM_OBJCOPY} -O binary "${_glue_dir}/package-native-case.elf" "${_glue_dir}/package-native-case.bin"
    DEPENDS "${_case_source}" "${VELTOR_GLUE_SYMBOLS}"
    COMMENT "Assembling the natives of the end-to-end case package-native-glue"
    VERBATIM)
  add_custom_target(veltor_glue_programs DEPENDS "${_glue_dir}/glue-programs.bin" "${_glue_dir}/glue-programs.syms"
                    "${_glue_dir}/package-native-case.bin")
  add_dependencies(packages_tests veltor_glue_programs)
  target_compile_definitions(packages_tests PRIVATE VELTOR_GLUE_PROGRAMS_DIR="${_glue_dir}")
else()
  message(STATUS "ARM cross tools not found (install binutils-arm-none-eabi): the glue programs' tests are skipped")
endif()

# The ARM-coded RAM store of the store proxy's tests: a protocol part assembled at 0 (it holds no
# relocations) against the glue slots of the generated symbol file, cut to its bytes.
if(VELTOR_ARM_AS AND VELTOR_ARM_LD AND VELTOR_ARM_OBJCOPY)
  set(_store_dir "${CMAKE_CURRENT_BINARY_DIR}/glue-programs")
  set(_store_source "${CMAKE_CURRENT_SOURCE_DIR}/packages/native/arm-ram-store.s")
  add_custom_command(
    OUTPUT "${_store_dir}/arm-ram-store.bin"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${_store_dir}"
    COMMAND ${VELTOR_ARM_AS} -EB -march=armv4 "${_store_source}" -o "${_store_dir}/arm-ram-store.o"
    COMMAND ${VELTOR_ARM_LD} -EB -Ttext=0 -e 0 "${_store_dir}/arm-ram-store.o" "${VELTOR_GLUE_SYMBOLS}"
            -o "${_store_dir}/arm-ram-store.elf"
    COMMAND ${VELTOR_ARM_OBJCOPY} -O binary "${_store_dir}/arm-ram-store.elf" "${_store_dir}/arm-ram-store.bin"
    DEPENDS "${_store_source}" "${VELTOR_GLUE_SYMBOLS}"
    COMMENT "Assembling the ARM-coded RAM store of the store proxy's tests"
    VERBATIM)
  add_custom_target(veltor_arm_store_program DEPENDS "${_store_dir}/arm-ram-store.bin")
  add_dependencies(packages_tests veltor_arm_store_program)
  target_compile_definitions(packages_tests PRIVATE VELTOR_ARM_STORE_PROGRAM="${_store_dir}/arm-ram-store.bin")
endif()

# The ARM-coded card handler and ATA driver of the card proxies' tests, assembled like the RAM store.
if(VELTOR_ARM_AS AND VELTOR_ARM_LD AND VELTOR_ARM_OBJCOPY)
  set(_card_dir "${CMAKE_CURRENT_BINARY_DIR}/glue-programs")
  set(_card_outputs "")
  foreach(_card_program arm-card-handler arm-ata-driver)
    set(_card_source "${CMAKE_CURRENT_SOURCE_DIR}/packages/native/${_card_program}.s")
    add_custom_command(
      OUTPUT "${_card_dir}/${_card_program}.bin"
      COMMAND ${CMAKE_COMMAND} -E make_directory "${_card_dir}"
      COMMAND ${VELTOR_ARM_AS} -EB -march=armv4 "${_card_source}" -o "${_card_dir}/${_card_program}.o"
      COMMAND ${VELTOR_ARM_LD} -EB -Ttext=0 -e 0 "${_card_dir}/${_card_program}.o" "${VELTOR_GLUE_SYMBOLS}"
              -o "${_card_dir}/${_card_program}.elf"
      COMMAND ${VELTOR_ARM_OBJCOPY} -O binary "${_card_dir}/${_card_program}.elf" "${_card_dir}/${_card_program}.bin"
      DEPENDS "${_card_source}" "${VELTOR_GLUE_SYMBOLS}"
      COMMENT "Assembling ${_card_program} of the card proxies' tests"
      VERBATIM)
    list(APPEND _card_outputs "${_card_dir}/${_card_program}.bin")
  endforeach()
  add_custom_target(veltor_arm_card_programs DEPENDS ${_card_outputs})
  add_dependencies(packages_tests veltor_arm_card_programs)
  target_compile_definitions(packages_tests PRIVATE VELTOR_ARM_CARD_PROGRAMS_DIR="${_card_dir}")
endif()
