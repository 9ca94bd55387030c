#!/usr/bin/env bash
# The account export to a download folder whose disk is full, in the real
# program against the fake backend: the page names the reason (no space
# left on the download folder's disk) rather than asking for a retry that
# cannot work, says nothing was exported, and leaves no file; once space is
# freed the same button exports. The full disk is a small file system of
# the test's own, mounted in its private mount namespace: without such a
# namespace, or the right to mount there, the test is skipped. Screenshots
# go to $ARTIFACTS.
source "$(dirname "$0")/../shell/lib.sh"
source "$(dirname "$0")/road.sh"

downloads=$work/Downloads
mkdir -p "$XDG_CONFIG_HOME" "$downloads"
printf 'XDG_DOWNLOAD_DIR="%s"\n' "$downloads" >"$XDG_CONFIG_HOME/user-dirs.dirs"
[ -n "${TOVIK_OWN_NAMESPACES:-}" ] && mount -t tmpfs -o size=64k,mode=0700 tmpfs "$downloads" 2>/dev/null || {
  echo "SKIP: no right to mount a small file system in the test's own namespace"
  exit 77
}
# Unmounted before the work folder is removed.
trap 'code=$?; umount "$downloads"; (exit $code); cleanup' EXIT
# Every block taken: the folder can be written to, but holds no more bytes.
dd if=/dev/zero of="$downloads/filler" bs=4k 2>/dev/null || true
[ "$(df --output=avail -B1 "$downloads" | tail -1 | tr -d ' ')" -eq 0 ] || fail "the small file system is not full"

start_road
make_account me "小林"
sign_in_as "$me_token"
public_id=$(backend GET /api/me "" "$me_token" | json_field user.publicId)
file=$downloads/tovik-account-$public_id.json
exports() { [ "$(requests_count GET '^/api/account/export$' 200)" -ge "$1" ]; }

start_program "$TOVIK"
within 90 polling || fail "the program did not poll the inbox"
window=$(main_window "$program_pid") || fail "no main window"
size_window "$window" 1120 810 || fail "the page was not laid out at 1120 x 810"
press "push button" "设置与账号" || fail "no settings view"
xdotool mousemove --window "$window" 670 500
for _ in $(seq 40); do xdotool click 5; done

# 1. The disk is full: the page names the reason.
press "push button" "导出我的账号数据" || fail "no button to export the account"
within 90 exports 1 || fail "the page did not ask for the export"
within 90 controls shows "个人数据未能保存：下载文件夹所在的磁盘空间不足。请释放磁盘空间，然后重试" ||
  fail "the full disk was not named: $(controls prefix 个人数据)"
import -window "$window" "$artifacts/export-disk-full-1120x810.png"
controls shows "个人数据已导出" && fail "the page said the data was exported"
[ -z "$(find "$downloads" -name 'tovik-account-*')" ] || fail "a file was left: $(ls -A "$downloads")"

# 2. Space freed: the same button exports.
rm "$downloads/filler"
press "push button" "导出我的账号数据" || fail "the button did not come back after the failure"
within 90 exports 2 || fail "the page did not ask for the export again"
within 90 controls shows "个人数据已导出，请妥善保管。文件位置：$file" ||
  fail "the finished download was not said: $(controls prefix 个人数据)"
[ -s "$file" ] || fail "the page said exported, but there is no file: $(ls -A "$downloads")"
echo PASS
