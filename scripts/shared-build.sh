# Sourced (after setting $root), not run.  The build tree build/ is shared: the README's two
# commands (scripts/demo.sh, then scripts/test.sh), scripts/test-unprivileged.sh, scripts/lint.sh
# and scripts/package-check.sh all configure it with these same options, so whichever of them runs
# first compiles the program and the others find it built.  An option that changed between two of
# them would make CMake compile every object again.
shared_build="$root/build"
shared_flags=(-DCMAKE_BUILD_TYPE=Release -DVHDLSCAN_WERROR=ON)
