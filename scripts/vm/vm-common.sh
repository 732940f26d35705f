# Shared by the VM stages (sourced): Debian's own kernel, fetched once into the build folder, an
# initramfs of busybox and whatever a stage copies in (with the libraries ldd names, at the same
# paths, in a merged-/usr layout like the host's), booted in qemu under software emulation, and
# the verdict read from the serial console.
#
# A stage sets vm_stage (its name in messages) and vm_work (its folder) before calling these.

vm_modules=(hid evdev uhid hid-generic uinput)
vm_module_paths=(drivers/hid/hid.ko drivers/input/evdev.ko drivers/hid/uhid.ko
                 drivers/hid/hid-generic.ko drivers/input/misc/uinput.ko)

vm_skip() { echo "${vm_stage^^} SKIPPED (not passed): $*"; exit 77; }

# qemu, busybox-static and cpio, or a skip.
vm_check_tools() {
  command -v qemu-system-x86_64 >/dev/null || vm_skip "qemu-system-x86_64 is not installed"
  { [ -x /bin/busybox ] && ! ldd /bin/busybox >/dev/null 2>&1; } ||
    vm_skip "busybox-static is not installed"
  command -v cpio >/dev/null || vm_skip "cpio is not installed"
}

# The newest Debian 6.1 kernel image and the modules above, in $1/kernel (shared by the stages).
vm_fetch_kernel() {
  local cache=$1
  [ -f "$cache/kernel/vmlinuz" ] && return 0
  local pkg
  pkg=$(apt-cache search --names-only '^linux-image-6\.1\.0-[0-9]+-amd64-unsigned$' 2>/dev/null |
        awk '{print $1}' | sort -V | tail -1)
  [ -n "$pkg" ] || vm_skip "no linux-image-6.1.0-*-amd64-unsigned package is known to apt (run apt-get update)"
  rm -rf "$cache/deb" "$cache/kernel"
  mkdir -p "$cache/deb" "$cache/kernel/modules"
  (cd "$cache/deb" && apt-get download "$pkg" >/dev/null 2>&1) || vm_skip "apt-get download $pkg failed"
  dpkg-deb -x "$cache"/deb/*.deb "$cache/deb/x" || vm_skip "cannot unpack $pkg"
  cp "$cache"/deb/x/boot/vmlinuz-* "$cache/kernel/vmlinuz"
  local moddir i src
  moddir=$(ls -d "$cache"/deb/x/lib/modules/*)
  for i in "${!vm_modules[@]}"; do
    src="$moddir/kernel/${vm_module_paths[$i]}"
    [ -f "$src" ] || src="$src.xz"
    [ -f "$src" ] || vm_skip "$pkg has no ${vm_module_paths[$i]}"
    case "$src" in
      *.xz) xz -dc "$src" > "$cache/kernel/modules/${vm_modules[$i]}.ko" ;;
      *) cp "$src" "$cache/kernel/modules/${vm_modules[$i]}.ko" ;;
    esac
  done
  echo "$pkg" > "$cache/kernel/package"
  rm -rf "$cache/deb"
}

# A fresh root in $1 with busybox (and the applets named after it), the modules and the loader.
vm_new_root() {
  local root=$1 cache=$2
  shift 2
  rm -rf "$root"
  mkdir -p "$root"/usr/{bin,lib,lib64} "$root"/{dev,proc,sys,tmp,run,modules,tests,etc}
  ln -s usr/bin "$root/bin"
  ln -s usr/bin "$root/sbin"
  ln -s usr/lib "$root/lib"
  ln -s usr/lib64 "$root/lib64"
  cp /bin/busybox "$root/usr/bin/busybox"
  local applet
  for applet in sh mount insmod poweroff echo mkdir chmod cat sleep ls "$@"; do
    ln -sf busybox "$root/usr/bin/$applet"
  done
  cp "$cache"/kernel/modules/*.ko "$root/modules/"
  cp -L /lib64/ld-linux-x86-64.so.2 "$root/usr/lib64/"
}

# Copies a file to the same path under the root (or into the folder $3) with every library ldd
# names for it. Our own programs lose their debug information on the way.
vm_copy_with_libs() {
  local root=$1 file=$2 dest=${3:-}
  local target
  if [ -n "$dest" ]; then
    mkdir -p "$root$dest"
    target="$root$dest/$(basename "$file")"
  else
    mkdir -p "$root$(dirname "$file")"
    target="$root$file"
  fi
  cp -L "$file" "$target"
  case "$file" in
    /usr/*|/lib/*|/bin/*|/sbin/*) ;;
    *) strip --strip-debug "$target" 2>/dev/null || true ;;
  esac
  ldd "$file" 2>/dev/null | awk '/=>/ {print $3} /^\s*\/lib/ {print $1}' | sort -u | while read -r lib; do
    [ -f "$lib" ] || continue
    [ -e "$root$lib" ] && continue
    mkdir -p "$root$(dirname "$lib")"
    cp -L "$lib" "$root$lib"
  done
}

# Packs the root (uncompressed: the guest unpacks it faster than it could decompress it).
vm_pack() {
  local root=$1 out=$2
  chmod +x "$root/init"
  (cd "$root" && find . | cpio -o -H newc 2>/dev/null) > "$out"
}

# Boots the kernel with the initramfs; the console goes to $vm_work/console.log. Memory in MB.
# no_timer_check: on a busy host the emulated timer can look broken to the kernel's boot check,
# which then panics.
vm_boot() {
  local cache=$1 initrd=$2 memory=$3 limit=$4
  local started
  started=$(date +%s%N)
  timeout "$limit" qemu-system-x86_64 -m "$memory" -smp 1 -kernel "$cache/kernel/vmlinuz" \
    -initrd "$initrd" -append "console=ttyS0 quiet panic=-1 no_timer_check" -nographic -no-reboot -monitor none \
    </dev/null >"$vm_work/console.log" 2>&1
  vm_qemu_rc=$?
  vm_elapsed_ms=$(( ($(date +%s%N) - started) / 1000000 ))
}

# Prints the test lines of the console and the verdict; returns 0 when the guest said it passed.
vm_verdict() {
  local cache=$1
  tr -d '\r' < "$vm_work/console.log" | sed -n '/^\[==========\]\|^\[ \|^KEYLUME\|VM-NOTE\|VM-SKIP/p'
  echo "$vm_stage: kernel $(cat "$cache/kernel/package"), qemu exit $vm_qemu_rc, ${vm_elapsed_ms} ms wall"
  if tr -d '\r' < "$vm_work/console.log" | grep -q '^KEYLUME-VM-RESULT: 0$'; then
    echo "$vm_stage: passed"
    return 0
  fi
  echo "$vm_stage: FAILED (console log: $vm_work/console.log)"
  tail -40 "$vm_work/console.log"
  return 1
}
