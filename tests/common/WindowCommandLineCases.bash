# The window's command line as both systems take it, sourced by each one's
# test (tests/linux/window/CommandLineTest.sh, and under Wine
# tests/win32/window/CommandLineTest.sh): help and the version win over
# anything else, and an argument the program does not take is a usage error
# naming the first such. Needs help (the system's --help), version and
# usage_hint set. Each row: the arguments (split on blanks), the status,
# standard output and standard error.
window_command_line_cases=(
    "--help|0|$help|"
    "-h|0|$help|"
    "--version|0|kyoyu $version|"
    "--bogus --help|0|$help|"
    "--bogus --version|0|kyoyu $version|"
    "--bogus|2||kyoyu: unknown option --bogus"$'\n'"$usage_hint"
    "-x --bogus|2||kyoyu: unknown option -x"$'\n'"$usage_hint"
    "--help=x|2||kyoyu: unknown option --help=x"$'\n'"$usage_hint"
    "--version=1|2||kyoyu: unknown option --version=1"$'\n'"$usage_hint"
    "stray|2||kyoyu: unexpected argument 'stray'"$'\n'"$usage_hint"
    "-|2||kyoyu: unexpected argument '-'"$'\n'"$usage_hint"
)
