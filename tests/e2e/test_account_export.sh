#!/usr/bin/env bash
# The account export in the real program against the fake backend: the page
# says the data is exported only once the shell reports the file written,
# with the path it went to. A download folder that cannot be made (its
# parent is a file) fails the download: the page says so in its own words,
# no file is left, and the button works again; once the folder can be made,
# the same button exports. Screenshots after each go to $ARTIFACTS.
source "$(dirname "$0")/../shell/lib.sh"
source "$(dirname "$0")/road.sh"

# The download folder, through the user's folder settings as on a desktop,
# under a path that is a file for now.
parent=$work/parent
downloads=$parent/Downloads
mkdir -p "$XDG_CONFIG_HOME"
printf 'XDG_DOWNLOAD_DIR="%s"\n' "$downloads" >"$XDG_CONFIG_HOME/user-dirs.dirs"
echo "not a folder" >"$parent"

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
# The export button sits at the end of the settings view.
xdotool mousemove --window "$window" 670 500
for _ in $(seq 40); do xdotool click 5; done

# 1. The folder cannot be made: the download fails and the page says so.
press "push button" "导出我的账号数据" || fail "no button to export the account"
within 90 exports 1 || fail "the page did not ask for the export"
within 90 controls shows "个人数据未能保存：无法写入 $file。" ||
  fail "the failed download was not said: $(controls prefix 个人数据)"
import -window "$window" "$artifacts/export-failed-1120x810.png"
controls shows "个人数据已导出" && fail "the page said the data was exported"
[ -z "$(find "$work" -name 'tovik-account-*')" ] || fail "a file was left: $(find "$work" -name 'tovik-account-*')"

# 2. The folder can be made now: the same button exports, and the page
# says where the file went.
rm "$parent"
mkdir "$parent"
press "push button" "导出我的账号数据" || fail "the button did not come back after the failure"
within 90 exports 2 || fail "the page did not ask for the export again"
within 90 controls shows "个人数据已导出，请妥善保管。文件位置：$file" ||
  fail "the finished download was not said: $(controls prefix 个人数据)"
import -window "$window" "$artifacts/exported-1120x810.png"
[ -s "$file" ] || fail "the page said exported, but there is no file: $(ls -A "$downloads")"
[ -z "$(find "$downloads" -name '*.wkdownload')" ] || fail "the engine's partial file is still there"
node -e 'const t = require("fs").readFileSync(process.argv[1], "utf8"); if (t !== JSON.stringify(JSON.parse(t), null, 2) || JSON.parse(t).account.publicId !== process.argv[2]) process.exit(1)' "$file" "$public_id" ||
  fail "$file is not this account's two-space JSON"
echo PASS
