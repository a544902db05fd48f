#!/usr/bin/env bash
# Builds the vSphere simulator (vcsim) and its command-line client (govc) from
# Debian packages only, so that a fresh CI machine needs no network beyond its
# Debian mirror. The binaries are cached outside the repository:
#
#   ${VMWP_CACHE:-$HOME/.cache/vmwp}/bin/{vcsim,govc}
#
# The patches in scripts/vcsim-patches are applied to the source first (each
# says which simulator fault it mends); the binaries are rebuilt whenever that
# set changes.
#
# When both exist, built with the current patches, the script returns at once.
# It also makes the test CA beside them (scripts/test-ca.sh), because vcsim's
# own certificate is too weak for OpenSSL. Quiet unless it has work to do; on
# failure it prints the log.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cache=${VMWP_CACHE:-$HOME/.cache/vmwp}
bin=$cache/bin
shopt -s nullglob
patches=("$root"/scripts/vcsim-patches/*.patch)
shopt -u nullglob
patch_stamp=$(cat /dev/null "${patches[@]}" | sha256sum | cut -d' ' -f1)

have_binaries() {
  [ -x "$bin/vcsim" ] && [ -x "$bin/govc" ] &&
    [ "$(cat "$bin/vcsim.patches" 2>/dev/null)" = "$patch_stamp" ]
}

if have_binaries; then
  "$root/scripts/test-ca.sh" "$cache/tls"
  exit 0
fi

mkdir -p "$bin"
# Several builds (or test runs) may start at once; only one does the work.
exec 9>"$cache/.build-vcsim.lock"
flock 9
if have_binaries; then
  "$root/scripts/test-ca.sh" "$cache/tls"
  exit 0
fi

start=$SECONDS
work=$(mktemp -d "$cache/vcsim-build.XXXXXX")
log=$work/build.log
cleanup() {
  local rc=$?
  if [ $rc -ne 0 ]; then
    echo "build-vcsim: failed (exit $rc); log follows" >&2
    cat "$log" >&2 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
: >"$log"

echo "build-vcsim: building vcsim and govc from Debian sources (about 2 minutes)"

# 1. Toolchain and the two Go libraries govmomi needs beyond its own tree.
"$root/scripts/install-deps.sh" golang-go golang-github-google-uuid-dev \
  golang-github-kr-pretty-dev dpkg-dev patch >>"$log" 2>&1

# 2. The govmomi source package. apt-get source needs deb-src entries; the
# system's apt configuration stays untouched: the entries are derived from its
# binary entries into a private sources list with private lists and cache.
apt_dir=$work/apt
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/parts"
sources=$apt_dir/sources.list
: >"$sources"

# One-line format: "deb [opts] URI suite components..." becomes "deb-src ...".
from_one_line() {
  sed -nE 's/^[[:space:]]*deb[[:space:]]+/deb-src /p' "$1" >>"$sources"
}

# deb822 format: stanzas separated by blank lines, with Types, URIs, Suites,
# Components, Signed-By and Enabled fields (comments and continuation lines
# are skipped; a multi-line inline key is not something we can pass on).
from_deb822() {
  awk '
    function flush() {
      if (types ~ /(^| )deb( |$)/ && enabled != "no" && uris != "" && suites != "") {
        opts = (signed != "" && signed !~ /^-----/) ? "[signed-by=" signed "] " : ""
        n = split(uris, u, " ")
        m = split(suites, s, " ")
        for (i = 1; i <= n; i++)
          for (j = 1; j <= m; j++)
            print "deb-src " opts u[i] " " s[j] " " comps
      }
      types = uris = suites = comps = signed = enabled = ""
    }
    /^[[:space:]]*#/ { next }
    /^[[:space:]]*$/ { flush(); next }
    /^[[:space:]]/ { next }
    {
      key = tolower($1); sub(/:$/, "", key)
      val = $0; sub(/^[^:]*:[[:space:]]*/, "", val); sub(/[[:space:]]+$/, "", val)
      if (key == "types") types = val
      else if (key == "uris") uris = val
      else if (key == "suites") suites = val
      else if (key == "components") comps = val
      else if (key == "signed-by") signed = val
      else if (key == "enabled") enabled = tolower(val)
    }
    END { flush() }
  ' "$1" >>"$sources"
}

if [ -f /etc/apt/sources.list ]; then from_one_line /etc/apt/sources.list; fi
for f in /etc/apt/sources.list.d/*.list; do [ -f "$f" ] && from_one_line "$f"; done
for f in /etc/apt/sources.list.d/*.sources; do [ -f "$f" ] && from_deb822 "$f"; done
sort -u -o "$sources" "$sources"
if [ ! -s "$sources" ]; then
  echo "build-vcsim: no apt sources found in /etc/apt to derive deb-src entries from" >>"$log"
  exit 1
fi
echo "--- derived sources" >>"$log"
cat "$sources" >>"$log"

apt_opts=(
  -o Dir::Etc::sourcelist="$sources"
  -o Dir::Etc::sourceparts="$apt_dir/parts"
  -o Dir::State::Lists="$apt_dir/lists"
  -o Dir::Cache="$apt_dir/cache"
  -o APT::Sandbox::User=root
  -o Acquire::http::Timeout=60
  -o Acquire::Retries=3
)
# A third-party repository without sources fails its part of the update; the
# Debian entries are what matters, and apt-get source says so if they failed.
apt-get "${apt_opts[@]}" update >>"$log" 2>&1 || true

src_dir=$work/gopath/src/github.com/vmware
mkdir -p "$src_dir"
(cd "$work" && apt-get "${apt_opts[@]}" source golang-github-vmware-govmomi) >>"$log" 2>&1
unpacked=$(find "$work" -maxdepth 1 -type d -name 'golang-github-vmware-govmomi-*' | head -n1)
if [ -z "$unpacked" ]; then
  echo "build-vcsim: apt-get source left no unpacked tree" >>"$log"
  exit 1
fi
mv "$unpacked" "$src_dir/govmomi"
for p in "${patches[@]}"; do
  echo "--- applying $(basename "$p")" >>"$log"
  patch -p1 -d "$src_dir/govmomi" <"$p" >>"$log" 2>&1
done

# 3. GOPATH build: the Debian Go libraries live in /usr/share/gocode.
export GO111MODULE=off GOPROXY=off GOFLAGS=
export GOPATH=$work/gopath:/usr/share/gocode
export GOCACHE=$work/go-cache
for cmd in vcsim govc; do
  go build -o "$work/$cmd" "github.com/vmware/govmomi/$cmd" >>"$log" 2>&1
done
# Keep the source's vim25/types as a local reference for element names.
rm -rf "$cache/govmomi-src"
mv "$src_dir/govmomi" "$cache/govmomi-src"

# Move into place last so a half-finished build never looks complete.
mv "$work/vcsim" "$bin/vcsim.new" && mv "$bin/vcsim.new" "$bin/vcsim"
mv "$work/govc" "$bin/govc.new" && mv "$bin/govc.new" "$bin/govc"
echo "$patch_stamp" >"$bin/vcsim.patches"

"$root/scripts/test-ca.sh" "$cache/tls"
echo "build-vcsim: done in $((SECONDS - start))s: $bin/vcsim, $bin/govc"
