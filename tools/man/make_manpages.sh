#!/bin/sh
# Writes a manual page for vexlo and one for each of its subcommands (vexlo-trigger-source.1, ...) into OUTDIR,
# from the tool's own --help with help2man, so the pages cannot drift from the tool.
# Usage: make_manpages.sh VEXLO OUTDIR VERSION
set -eu
vexlo=$1 out=$2 version=$3
mkdir -p "$out"
rm -f "$out"/*.1 "$out"/*.1.gz
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$vexlo" completion commands > "$work/commands"
while IFS="$(printf '\t')" read -r cmdpath description; do
  name=$(printf '%s' "$cmdpath" | tr ' ' '-')
  # help2man runs a program; a subcommand's page comes from a wrapper named after it.
  printf '#!/bin/sh\nexec "%s"%s "$@"\n' "$vexlo" "${cmdpath#vexlo}" > "$work/$name"
  chmod +x "$work/$name"
  # The page's one-line name: the description's first sentence, without the tool's own prefix.
  # Long ones end at their first parenthesis or colon, so the line can be set.
  summary=$(printf '%s' "$description" | sed -e 's/^vexlo: //' -e 's/\. .*//')
  if [ ${#summary} -gt 70 ]; then summary=$(printf '%s' "$summary" | sed -e 's/ (.*//' -e 's/\(.\{10,\}\): .*/\1/'); fi
  help2man --no-info --no-discard-stderr --version-string="$version" --section=1 \
           --source="Vexlo_Fundamental $version" --name="$summary" --output="$out/$name.1" "$work/$name"
done < "$work/commands"
# Installed compressed, as manual pages are; -n keeps the build reproducible.
gzip -9nf "$out"/*.1
