#!/usr/bin/env bash
# Removes what `cmake --install` put below a prefix, and nothing else:
#
#   scripts/uninstall.sh ~/.local           (for /usr/local: sudo scripts/uninstall.sh /usr/local)
#
# It reads the record the install wrote into the prefix (share/korvex6-data/installed-files.txt,
# see cmake/installrecord.cmake), so installs to other prefixes do not matter. It removes each file
# of the record, then each folder the install made once it is empty; a line that leads outside the
# prefix (links resolved) or into the user's own folders (the files folder and the settings) is
# refused. Then the desktop's caches that are there (the MIME database, the menu's MIME cache, the
# icon cache) are brought up to date, so that the file types and the menu forget Korvex, and the
# bus activation file of `korvex --regserver` goes when it starts this prefix's program. It prints
# what it removed; it ends with 1 when it left something it should have removed.
set -uo pipefail

RECORD=share/korvex6-data/installed-files.txt
HEADER="korvex-install-record 1"
PROGRAM=korvex

if [[ $# -ne 1 || -z $1 || $1 == -* ]]; then
  echo "usage: $0 PREFIX     (the prefix given to cmake --install, e.g. ~/.local)" >&2
  exit 2
fi

if ! prefix=$(realpath -e -- "$1") || [[ ! -d $prefix ]]; then
  echo "$0: no such folder: $1" >&2
  exit 1
fi
record=$prefix/$RECORD

if [[ ! -f $record ]]; then
  if [[ -e $prefix/bin/$PROGRAM || -d $prefix/share/korvex6-data ]]; then
    cat >&2 <<EOF
$0: $prefix holds Korvex but no record of its install ($RECORD):
it was installed before installs kept one. Install this version to the same prefix once more,
which writes over the same files and keeps the record, then uninstall:
    cmake --install build --prefix '$prefix' && $0 '$prefix'
EOF
  else
    echo "$0: nothing of Korvex is installed in $prefix (no $RECORD)" >&2
  fi
  exit 1
fi

entries=()
{
  IFS= read -r first || first=
  if [[ $first != "$HEADER" ]]; then
    echo "$0: $record is not an install record (its first line is not \"$HEADER\")" >&2
    exit 1
  fi
  while IFS= read -r line || [[ -n $line ]]; do
    [[ -n $line ]] && entries+=("$line")
  done
} <"$record"

# The user's own folders, whatever the record says: the files folder and the settings (in
# $XDG_DATA_HOME and $XDG_CONFIG_HOME, or their defaults), and the files folder of an install to
# ~/.local by its name in the prefix.
protected=()
protect() {
  local resolved folder
  resolved=$(realpath -m -- "$1") && protected+=("$resolved")
  # The folder's own name too when it is a link: the link is the user's as well.
  folder=$(realpath -m -- "$(dirname -- "$1")") && protected+=("${folder%/}/$(basename -- "$1")")
}
data_home=${XDG_DATA_HOME:-}
[[ $data_home == /* ]] || data_home=$HOME/.local/share
config_home=${XDG_CONFIG_HOME:-}
[[ $config_home == /* ]] || config_home=$HOME/.config
protect "$data_home/korvex6"
protect "$config_home/korvex6"
protect "$prefix/share/korvex6"

# True when the path (resolved) is the prefix or lies below it.
inside_prefix() {
  [[ $1 == "$prefix" || $1 == "$prefix"/* || $prefix == / ]]
}
# True when the path (resolved) is one of the user's folders or lies in one.
users() {
  local folder
  for folder in "${protected[@]}"; do
    if [[ $1 == "$folder" || $1 == "$folder"/* ]]; then
      return 0
    fi
  done
  return 1
}

status=0
refuse() {
  echo "refused (it $2): $1" >&2
  status=1
}

# Sets target to where a record line leads: the path in the prefix with the links of its folder
# resolved (the last name is not followed: a link is removed as a link). Empty when the line is
# refused or its folder is gone.
target=
declare -A resolved_folders=()
target_of() {
  local line=$1 folder name
  target=
  case "/$line/" in
    //* | */../* | */./*)
      refuse "$line" "is not a plain path below the prefix"
      return
      ;;
  esac
  folder=$prefix
  [[ $line == */* ]] && folder=$prefix/${line%/*}
  name=${line##*/}
  if [[ -z ${resolved_folders[$folder]+set} ]]; then
    resolved_folders[$folder]=
    if [[ -d $folder ]] && ! resolved_folders[$folder]=$(realpath -e -- "$folder"); then
      refuse "$line" "lies in a folder whose links do not resolve"
      return
    fi
  fi
  [[ -n ${resolved_folders[$folder]} ]] || return 0 # gone already: nothing left to remove
  folder=${resolved_folders[$folder]}
  if ! inside_prefix "$folder"; then
    refuse "$line" "leads outside $prefix, into $folder"
    return
  fi
  if users "${folder%/}/$name"; then
    refuse "$line" "leads into your own files or settings, ${folder%/}/$name"
    return
  fi
  target=${folder%/}/$name
}

files=0
folders=()
for line in "${entries[@]}"; do
  if [[ $line == */ ]]; then
    folders+=("${line%/}")
    continue
  fi
  [[ $line == "$RECORD" ]] && continue # after the files, so that a run stopped halfway can be run again
  target_of "$line"
  [[ -n $target ]] || continue
  if [[ -L $target || -f $target ]]; then
    if rm -f -- "$target"; then
      printf 'removed %s\n' "$target"
      files=$((files + 1))
    else
      status=1
    fi
  elif [[ -e $target ]]; then
    refuse "$line" "is no longer a file"
  fi
done

if rm -f -- "$record"; then
  printf 'removed %s\n' "$record"
  files=$((files + 1))
else
  status=1
fi

# The desktop's caches: each one that is there is made again without what was removed (none is
# made where there was none).
refresh() {
  local tool=$1 cache=$2
  shift 2
  if [[ -e $cache ]] && command -v "$tool" >/dev/null; then
    "$tool" "$@" >/dev/null || echo "$0: $tool $* failed" >&2
  fi
}
refresh update-mime-database "$prefix/share/mime/mime.cache" "$prefix/share/mime"
refresh update-desktop-database "$prefix/share/applications/mimeinfo.cache" "$prefix/share/applications"
refresh gtk-update-icon-cache "$prefix/share/icons/hicolor/icon-theme.cache" -q -t -f "$prefix/share/icons/hicolor"

# The bus activation file that `korvex --regserver` wrote for this prefix's program.
service=$data_home/dbus-1/services/com.tolvane.Korvex.service
if [[ -f $service ]]; then
  exec_line=$(grep -m1 '^Exec=' "$service" || true)
  exec_line=${exec_line#Exec=}
  # The program is the first word of the line: quoted ("...", with \" and \\ inside) or bare.
  program=
  if [[ $exec_line == \"* ]]; then
    for ((i = 1; i < ${#exec_line}; i++)); do
      c=${exec_line:i:1}
      if [[ $c == \\ ]]; then
        i=$((i + 1))
        program+=${exec_line:i:1}
      elif [[ $c == \" ]]; then
        break
      else
        program+=$c
      fi
    done
  else
    program=${exec_line%% *}
  fi
  if [[ $program == "$prefix/bin/$PROGRAM" ]]; then
    rm -f -- "$service" && printf 'removed %s\n' "$service"
  fi
fi

# The folders the install made, deepest first, each once it is empty.
removed_folders=0
if ((${#folders[@]})); then
  while IFS= read -r -d '' line; do
    if [[ $line == . ]]; then
      dir=$prefix
    else
      target_of "$line"
      [[ -n $target ]] || continue
      dir=$target
    fi
    [[ -d $dir && ! -L $dir ]] || continue
    if rmdir -- "$dir" 2>/dev/null; then
      printf 'removed %s/\n' "$dir"
      removed_folders=$((removed_folders + 1))
    fi
  done < <(printf '%s\0' "${folders[@]}" | LC_ALL=C sort -rz)
fi

echo "Removed $files files and $removed_folders folders of the Korvex install in $prefix."
if ((status)); then
  echo "$0: some of the install was left (see above)." >&2
fi
exit "$status"
