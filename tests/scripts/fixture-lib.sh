# Makes the fixture project for the tests of the test command and of CI;
# sourced, after the test library, by a check that has set $source_dir (the
# project's sources). Its variables start with fixture_, to stay clear of
# the check's own.
#   make_fixture DEST PRESET=OUTCOMES...
# copies the fixture project to DEST with the project's real test command,
# test library (and its own test), install-deps and .ci/run, and writes its
# CMakePresets.json: for each PRESET (debug, asan, tsan, release-dev, the
# configurations the test command runs), the workflow test-PRESET, whose
# tests are OUTCOMES (a ;-list; see fixture/CMakeLists.txt).
# fake_dpkg FOLDER [MISSING...]: a dpkg-query in FOLDER for which every
# package is installed but MISSING, so that install-deps finds what it is
# told to, without touching the machine's packages.
make_fixture() {
    fixture=$1
    shift
    mkdir -p "$fixture/scripts" "$fixture/tests/support" "$fixture/.ci"
    cp "$source_dir/tests/scripts/fixture/"* "$fixture/"
    cp "$source_dir/scripts/test-all" "$source_dir/scripts/install-deps" "$fixture/scripts/"
    cp "$source_dir/tests/support/test-lib.sh" "$source_dir/tests/support/check_test_lib.sh" "$fixture/tests/support/"
    cp "$source_dir/.ci/run" "$fixture/.ci/run"
    fixture_configure="" fixture_build="" fixture_tests="" fixture_workflows="" fixture_separator=""
    for fixture_preset in "$@"; do
        fixture_name=${fixture_preset%%=*}
        fixture_configure="$fixture_configure$fixture_separator"'{"name": "'$fixture_name'", "generator": "Ninja", "binaryDir": "${sourceDir}/build/${presetName}", "cacheVariables": {"OUTCOMES": "'${fixture_preset#*=}'"}}'
        fixture_build="$fixture_build$fixture_separator"'{"name": "'$fixture_name'", "configurePreset": "'$fixture_name'"}'
        fixture_tests="$fixture_tests$fixture_separator"'{"name": "'$fixture_name'", "configurePreset": "'$fixture_name'", "output": {"outputOnFailure": true}, "execution": {"noTestsAction": "error"}}'
        fixture_workflows="$fixture_workflows$fixture_separator"'{"name": "test-'$fixture_name'", "steps": [{"type": "configure", "name": "'$fixture_name'"}, {"type": "build", "name": "'$fixture_name'"}, {"type": "test", "name": "'$fixture_name'"}]}'
        fixture_separator=", "
    done
    printf '{"version": 6, "configurePresets": [%s], "buildPresets": [%s], "testPresets": [%s], "workflowPresets": [%s]}\n' \
        "$fixture_configure" "$fixture_build" "$fixture_tests" "$fixture_workflows" >"$fixture/CMakePresets.json"
}

fake_dpkg() {
    fake_bin=$1
    shift
    mkdir -p "$fake_bin"
    {
        echo '#!/bin/sh'
        echo 'for package; do :; done'
        echo 'case " '"$*"' " in *" $package "*) echo "dpkg-query: no packages found matching $package" >&2; exit 1 ;; esac'
        echo 'printf "install ok installed"'
    } >"$fake_bin/dpkg-query"
    chmod +x "$fake_bin/dpkg-query"
}
