# Sourced by the scripts that build the board's toolchain and root: Debian's own packages, fetched through a list and a
# state of our own, so that the host's lists and settings stay untouched. The mirrors are the host's.

# debian_apt FOLDER KIND...: apt's state in FOLDER, with the indices of each KIND (deb, deb-src) of bookworm's main
# area; sets apt_options for the apt-get and apt-cache calls that use it.
debian_apt() {
  local folder=$1 mirror kind
  shift
  mkdir -p "$folder/lists/partial" "$folder/archives/partial"
  local mirrors
  mirrors=$({ cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null || true; } |
    sed -n 's/^\(deb\|URIs:\)\s.*\(https\?:\/\/[^ ]*debian\(-security\)\?\)\/\?\(\s.*\)\?$/\2/p' | sort -u)
  for mirror in $mirrors; do
    for kind; do
      case $mirror in
        *-security) echo "$kind $mirror bookworm-security main" ;;
        *) printf '%s %s bookworm main\n%s %s bookworm-updates main\n' "$kind" "$mirror" "$kind" "$mirror" ;;
      esac
    done
  done >"$folder/sources.list"
  if [[ ! -s $folder/sources.list ]]; then
    echo "apt's sources name no Debian mirror to fetch the packages from" >&2
    return 1
  fi
  apt_options=(-o Dir::State="$folder" -o Dir::State::status=/var/lib/dpkg/status -o Dir::Cache="$folder"
    -o Dir::Etc::SourceList="$folder/sources.list" -o Dir::Etc::SourceParts=/nonexistent
    -o Acquire::Languages=none -o APT::Sandbox::User=root)
  apt-get -qq "${apt_options[@]}" update
}

# debian_fetch KIND FOLDER NAME=VERSION...: each package into FOLDER, as a source package (KIND source, its .dsc and
# what it names) or as a binary one (KIND download, its .deb). apt checks what it fetches against the signed index.
# One package at a time, as apt fetches nothing at all when one of them is not served; the caller checks for the files.
debian_fetch() {
  local kind=$1 folder=$2 pin
  shift 2
  mkdir -p "$folder"
  for pin; do
    if [[ $kind == source ]]; then
      (cd "$folder" && apt-get -qq "${apt_options[@]}" source --download-only "$pin" >/dev/null 2>&1) || true
    else
      (cd "$folder" && apt-get -qq "${apt_options[@]}" download "$pin" >/dev/null 2>&1) || true
    fi
  done
}

# debian_not_served KIND NAME VERSION: says that a package is missing, with the versions that are served.
debian_not_served() {
  local served
  if [[ $1 == source ]]; then
    served=$(apt-cache "${apt_options[@]}" showsrc "$2" | sed -n 's/^Version: //p' | sort -u | tr '\n' ' ')
  else
    served=$(apt-cache "${apt_options[@]}" madison "$2" | cut -d'|' -f2 | tr -d ' ' | sort -u | tr '\n' ' ')
  fi
  echo "$2 $3 is not served, or not whole. Served: $served" >&2
  return 1
}

# A finished folder is kept as a tarball in QUORIN_CACHE (default ~/.cache/quorin), keyed by the content of the script
# that builds it, so that a second checkout on the same machine unpacks it in seconds.
cache=${QUORIN_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quorin}

# cache_unpack FOLDER TARBALL KEY: true when FOLDER already holds KEY's build, or now holds it from TARBALL; otherwise
# FOLDER is left empty, to be built.
cache_unpack() {
  local folder=$1 tarball=$2 key=$3
  [[ -f $folder/.done-$key ]] && return 0
  rm -rf "$folder"
  mkdir -p "$folder" "$cache"
  if [[ -f $tarball ]]; then
    if tar -C "$folder" --zstd -xf "$tarball"; then
      touch "$tarball" "$folder/.done-$key"
      return 0
    fi
    # A tarball that does not unpack is built anew rather than tried again on every run.
    echo "$tarball does not unpack: building it again" >&2
    rm -rf "$tarball" "$folder"
    mkdir -p "$folder"
  fi
  return 1
}

# cache_keep FOLDER TARBALL KEY: FOLDER as built, into the cache.
cache_keep() {
  local folder=$1 tarball=$2 key=$3 name
  name=$(basename "$tarball" | sed 's/-[0-9a-f]*\.tar\.zst$//')
  # Checkouts of other versions keep theirs while they are in use.
  find "$cache" -maxdepth 1 -name "$name-*.tar.zst" -mtime +14 -delete
  # Under a name of its own, so that two checkouts that finish together cannot write into one file.
  tar -C "$folder" -I 'zstd -T0' -cf "$tarball.$$" . && mv "$tarball.$$" "$tarball"
  touch "$folder/.done-$key"
}
