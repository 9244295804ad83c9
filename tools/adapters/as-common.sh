# as-common.sh: what the as0 .. as11 adapters share; sourced, never run.
#
# Each adapter takes the command line of the Motorola-style freeware
# assemblers, `asNN file [file ...] [-] [options]`, runs an assembler of that
# family from the distribution's packages and answers the way those freeware
# assemblers do: messages as `NN: message` (or `file,NN: message` with several
# files) on standard output, the listing there too when asked, tables after a
# form feed, `<first source name cut at its first ".">.s19` next to the source
# only when assembling succeeded, and the error count as exit status.
#
# The adapter script sets ADAPTER and defines family_assemble, then calls
# adapter_main "$@". family_assemble reads the sources listed in $WORK/files,
# calls note_error / note_warning for each message and leaves the S-records in
# $WORK/out.s19 and, when LISTING=1, the listing in $WORK/listing and the
# tables (SYMBOLS=1 or CROSSREF=1) in $WORK/tables.

# A message line that belongs to no source line (a tool's own complaint).
note_plain_error() {
    printf '%s\n' "$1" >> "$WORK/messages"
    ERRORS=$((ERRORS + 1))
}

# Counts what an awk converter wrote: lines "E<TAB>text" are errors,
# "W<TAB>text" warnings, anything else is passed through as said.
take_converted() {
    while IFS= read -r converted_line; do
        case $converted_line in
            E"	"*) printf '%s\n' "${converted_line#E	}" >> "$WORK/messages"; ERRORS=$((ERRORS + 1)) ;;
            W"	"*) printf '%s\n' "${converted_line#W	}" >> "$WORK/messages" ;;
            *) printf '%s\n' "$converted_line" >> "$WORK/messages" ;;
        esac
    done < "$1"
}

# Reads the options that follow the file names: case-insensitive, with or
# without a leading "-"; a lone "-" only separates them from the files.
parse_command_line() {
    in_options=0
    for arg in "$@"; do
        if [ "$in_options" = 0 ]; then
            case $arg in
                -*) in_options=1 ;;
                *) printf '%s\n' "$arg" >> "$WORK/files"; continue ;;
            esac
        fi
        option=$(printf '%s' "${arg#-}" | tr 'A-Z' 'a-z')
        case $option in
            '') ;;
            l) LISTING=1 ;;
            nol) LISTING=0 ;;
            cre) CROSSREF=1 ;;
            s) SYMBOLS=1 ;;
            c|noc) ;;  # cycle counts: the packaged assemblers do not give them
            *) printf '%s: unknown option %s\n' "$ADAPTER" "$arg" >> "$WORK/messages" ;;
        esac
    done
}

# The object file: the first source's name cut at its first ".", plus .s19,
# in the source's directory.
object_name_of() {
    first_dir=$(dirname -- "$1")
    first_base=$(basename -- "$1")
    first_stem=${first_base%%.*}
    [ -n "$first_stem" ] || first_stem=$first_base
    printf '%s/%s.s19' "$first_dir" "$first_stem"
}

# Removes every spelling of the object file (PROG.S19, prog.s19, ...): a stale
# one in another case would otherwise be what a case-insensitive reader finds.
remove_object_files() {
    target_dir=$(dirname -- "$1")
    target_lower=$(basename -- "$1" | tr 'A-Z' 'a-z')
    for candidate in "$target_dir"/*.[sS]19; do
        [ -e "$candidate" ] || continue
        candidate_lower=$(basename -- "$candidate" | tr 'A-Z' 'a-z')
        [ "$candidate_lower" = "$target_lower" ] && rm -f -- "$candidate"
    done
    return 0
}

# Says so and stops when a tool this family needs is not installed.
require_tools() {
    for tool in "$@"; do
        if ! command -v "$tool" > /dev/null 2>&1; then
            printf '%s: %s is not installed (Debian: apt-get install %s)\n' \
                "$ADAPTER" "$tool" "$PACKAGE"
            exit 1
        fi
    done
}

adapter_main() {
    exec 2>&1  # everything the tools say reaches the capture, in order
    LISTING=0 SYMBOLS=0 CROSSREF=0 ERRORS=0
    WORK=$(mktemp -d "${TMPDIR:-/tmp}/korvanel-$ADAPTER.XXXXXX") || exit 1
    trap '[ -n "${AS_KEEP_WORK:-}" ] || rm -rf -- "$WORK"' EXIT
    trap 'exit 255' HUP INT TERM
    : > "$WORK/files"
    : > "$WORK/messages"
    parse_command_line "$@"
    if [ ! -s "$WORK/files" ]; then
        printf 'Usage: %s file [file ...] [-] [l nol cre s c noc]\n' "$ADAPTER"
        exit 1
    fi
    while IFS= read -r source; do
        [ -r "$source" ] || note_plain_error "$source: cannot open"
    done < "$WORK/files"
    object=$(object_name_of "$(head -n 1 "$WORK/files")")
    [ "$ERRORS" = 0 ] && family_assemble
    finish_run
}

finish_run() {
    cat "$WORK/messages"
    remove_object_files "$object"
    if [ "$ERRORS" = 0 ] && [ -s "$WORK/out.s19" ]; then
        cp -- "$WORK/out.s19" "$object" || ERRORS=1
    fi
    if [ "$ERRORS" = 0 ]; then
        [ "$LISTING" = 1 ] && [ -f "$WORK/listing" ] && cat "$WORK/listing"
        [ -f "$WORK/tables" ] && cat "$WORK/tables"
    fi
    [ "$ERRORS" -gt 255 ] && ERRORS=255  # a count of 256 must not read as success
    exit "$ERRORS"
}
