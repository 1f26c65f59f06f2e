#!/usr/bin/env bash
# Builds the Debian packages tarnwick (the program) and tarnwick-sync (the server) from a built
# tree: `cmake --install` of each component into a staging root, the files Debian wants beside
# them, Depends computed by dpkg-shlibdeps from the linked libraries, Installed-Size by du.
# Usage: build-packages.sh BUILD_DIR OUT_DIR VERSION     (writes OUT_DIR/<package>_<version>_<arch>.deb)
set -euo pipefail

if [ $# -ne 3 ]; then
  echo "usage: $0 BUILD_DIR OUT_DIR VERSION" >&2
  exit 2
fi
build_dir=$(realpath "$1")
out_dir=$2
version=$3
packaging_dir=$(cd "$(dirname "$0")" && pwd)
arch=$(dpkg --print-architecture)

for exe in src/tarnwick sync-server/tarnwick-sync; do
  [ -x "$build_dir/$exe" ] || { echo "build-packages: $build_dir/$exe is missing: build first" >&2; exit 1; }
done
# The newest release the software centres show must be the version being packaged.
metainfo_version=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$packaging_dir/app.tarnwick.tarnwick.metainfo.xml" | head -n 1)
if [ "$metainfo_version" != "$version" ]; then
  echo "build-packages: the newest release in app.tarnwick.tarnwick.metainfo.xml is $metainfo_version, the project is $version" >&2
  exit 1
fi

# The staging roots sit where dpkg-shlibdeps expects them: debian/<package> beside debian/control.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out_dir" "$work/debian"
printf 'Source: tarnwick\n\nPackage: tarnwick\nArchitecture: any\n\nPackage: tarnwick-sync\nArchitecture: any\n' >"$work/debian/control"

# stage PACKAGE COMPONENT: the installed files plus the documentation Debian asks for.
stage() {
  local package=$1 component=$2 root=$work/debian/$1
  DESTDIR=$root cmake --install "$build_dir" --component "$component" --prefix /usr --strip >/dev/null
  # DEBIAN/ marks the package's root for dpkg-shlibdeps.
  install -d -m 0755 "$root/DEBIAN"
  find "$root/usr/share/man" -type f -name '*.[0-9]' -exec gzip -9n {} +
  install -d "$root/usr/share/doc/$package"
  install -m 0644 "$packaging_dir/debian/copyright" "$root/usr/share/doc/$package/copyright"
  # A native package's changelog is changelog.gz.
  gzip -9nc "$packaging_dir/debian/changelog" >"$root/usr/share/doc/$package/changelog.gz"
  chmod 0644 "$root/usr/share/doc/$package/changelog.gz"
}

# depends EXECUTABLE...: the shlibs:Depends of the executables, from the libraries they link.
depends() {
  (cd "$work" && dpkg-shlibdeps -O "$@") | sed -n 's/^shlibs:Depends=//p'
}

# control PACKAGE DEPENDS: DEBIAN/control from its template, DEBIAN/md5sums.
control() {
  local package=$1 deps=$2 root=$work/debian/$1
  install -d -m 0755 "$root/DEBIAN"
  [ -n "$deps" ] || { echo "build-packages: no dependencies found for $package" >&2; exit 1; }
  local size
  size=$(du -sk --exclude=DEBIAN "$root" | cut -f1)
  sed -e "s/@VERSION@/$version/" -e "s/@ARCH@/$arch/" -e "s/@INSTALLED_SIZE@/$size/" -e "s/@DEPENDS@/$deps/" \
    "$packaging_dir/debian/$package.control.in" >"$root/DEBIAN/control"
  (cd "$root" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | sort -z | xargs -0 md5sum) >"$root/DEBIAN/md5sums"
  chmod 0644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"
}

build() {
  local package=$1 deb=$out_dir/${1}_${version}_${arch}.deb
  rm -f "$out_dir/${package}"_*.deb
  dpkg-deb --root-owner-group -Zxz --build "$work/debian/$package" "$deb" >/dev/null
  echo "$deb ($(du -k "$deb" | cut -f1) KiB, installed $(sed -n 's/^Installed-Size: //p' "$work/debian/$package/DEBIAN/control") KiB)"
}

stage tarnwick program
control tarnwick "$(depends -edebian/tarnwick/usr/bin/tarnwick)"
build tarnwick

stage tarnwick-sync sync
control tarnwick-sync "$(depends -edebian/tarnwick-sync/usr/sbin/tarnwick-sync)"
for script in postinst prerm postrm; do
  install -m 0755 "$packaging_dir/debian/tarnwick-sync.$script" "$work/debian/tarnwick-sync/DEBIAN/$script"
done
echo /etc/tarnwick-sync/tarnwick-sync.conf >"$work/debian/tarnwick-sync/DEBIAN/conffiles"
chmod 0644 "$work/debian/tarnwick-sync/DEBIAN/conffiles"
build tarnwick-sync
