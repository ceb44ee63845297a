#!/usr/bin/env bash
# scripts/tag-release.sh, offline: in scratch repositories that hold the script, the product's
# name and a CHANGELOG.md, with a stand-in of the forge's releases API on the loopback interface
# (releases_api.py) and a stand-in of scripts/release.sh that writes a prepared dist/ (the real
# release, minutes of building, has its own tests in tests/release/). One group per call:
#   tag_release_test.sh GROUP SOURCE WORK
# version  the version rule and the tag's commit: a table of changelogs and tags
# refuse   what must never be published: unsigned, the trial keys, an unusable certificate, no
#          time stamp, no token, and a dist/ that is not this commit's signed build; nothing
#          reaches the forge
# publish  what the forge is sent (a draft, the four files, then the release) and what the
#          maintainer is handed; the secrets on no command line and in no file left behind;
#          the forge refusing the release, an upload or a digest
# The checks are strings that check evaluates, where they read the variables set here.
# shellcheck disable=SC2016,SC2034
set -uo pipefail
group=$1 source=$2 work=$3
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)

source "$(dirname "$0")/../checks.sh"
contains() { grep -q -F -- "$2" "$1"; }
absent() { ! grep -q -F -- "$2" "$1"; }

# The signing certificates: one of the community's kind (another authority's name than the trial
# keys'), and the trial keys themselves. The password has blanks, quotes and a dollar sign.
password='forge "test" pass $HOME phrase'
keys=$work/keys
mkdir -p "$keys"
(
  cd "$keys" || exit 1
  printf '%s' "$password" > password
  openssl req -x509 -newkey rsa:2048 -noenc -days 2 -keyout signer.key -out signer.crt \
    -subj "/O=Tavrelon Forge Test/CN=Tavrelon Forge Test Signer" 2>/dev/null &&
    openssl pkcs12 -export -in signer.crt -inkey signer.key -passout file:password -out signer.p12
) || { echo "FAILED: no test certificate" >&2; exit 1; }
signer="CN=Tavrelon Forge Test Signer,O=Tavrelon Forge Test"
TAVRELON_SIGN_PASSWORD=$password bash "$source/scripts/trial-keys.sh" "$keys/trial" > /dev/null 2>&1 ||
  { echo "FAILED: no trial keys" >&2; exit 1; }
token=ghs_forgeTestToken0123456789

# A scratch repository with the script and what it reads: the product's name
# (cmake/windows.cmake) and CHANGELOG.md with the given releases, newest first, tagged TAG:
#   repo DEST TAG [VERSION...]
repo() {
  local dest=$1 tag=$2 version
  shift 2
  rm -rf "$dest"
  mkdir -p "$dest/scripts" "$dest/cmake"
  cp "$source/scripts/tag-release.sh" "$source/scripts/toolchain.sh" "$source/scripts/deps.sh" "$dest/scripts/"
  cp "$source/cmake/windows.cmake" "$dest/cmake/"
  sed -n '1,/^<!-- releases, newest first -->$/p' "$source/CHANGELOG.md" > "$dest/CHANGELOG.md"
  for version in "$@"; do
    printf '\n## %s – 2026-12-01\n\n- tavrelon-ts3.exe SHA-256: `%064d`\n' "$version" 0 >> "$dest/CHANGELOG.md"
  done
  git -C "$dest" init -q &&
    git -C "$dest" add -A &&
    git -C "$dest" -c user.name=maintainer -c user.email=maintainer@example.invalid -c commit.gpgsign=false \
      commit -q -m "the release's commit" &&
    { [ -z "$tag" ] || git -C "$dest" -c tag.gpgsign=false tag "$tag"; }
}

# The stand-in of scripts/release.sh: records how it was started, then writes dist/ as the real
# one does for this commit and signer; STANDIN_DIST spoils one thing of it (no_notices,
# other_commit, bad_sums, bad_notices, unlisted, other_signer) or STANDIN_FAIL=1 makes it fail.
cat > "$work/release-standin.sh" <<'EOF'
#!/usr/bin/env bash
set -eu
log=$STANDIN_LOG
{
  echo "arguments: $#"
  echo "pkcs12: ${TAVRELON_SIGN_PKCS12:-}"
  [ -f "${TAVRELON_SIGN_PKCS12:-/nonexistent}" ] && echo "pkcs12-mode: $(stat -c %a "$TAVRELON_SIGN_PKCS12")" &&
    echo "pkcs12-sha256: $(sha256sum < "$TAVRELON_SIGN_PKCS12" | cut -d' ' -f1)"
  echo "password: ${TAVRELON_SIGN_PASSWORD-(unset)}"
  echo "timestamp: ${TAVRELON_SIGN_TIMESTAMP-(unset)}"
  env | grep -q '^GITHUB_TOKEN=' && echo "token in the environment"
  env | grep -q '^TAVRELON_SIGN_PKCS12_BASE64=' && echo "base64 in the environment"
  env | grep -v '^STANDIN_TOKEN=' | grep -q -F "$STANDIN_TOKEN" && echo "the token's value in the environment"
  true
} > "$log"
[ "${STANDIN_FAIL:-}" != 1 ] || { echo "RELEASE FAILED: the stand-in's failure" >&2; exit 1; }
commit=$(git rev-parse HEAD)
signer=$STANDIN_SIGNER
case ${STANDIN_DIST:-} in
  other_commit) commit=$(printf '%040d' 1) ;;
  other_signer) signer="CN=Someone Else" ;;
esac
rm -rf dist && mkdir dist
printf 'MZ the signed assistant of %s\n' "$commit" > dist/tavrelon-ts3.exe
echo "the notices" > dist/NOTICES.txt
case ${STANDIN_DIST:-} in
  unlisted) (cd dist && sha256sum NOTICES.txt > SHA256SUMS) ;;
  *) (cd dist && sha256sum tavrelon-ts3.exe NOTICES.txt > SHA256SUMS) ;;
esac
[ "${STANDIN_DIST:-}" != bad_sums ] || echo "x" >> dist/tavrelon-ts3.exe
[ "${STANDIN_DIST:-}" != bad_notices ] || echo "x" >> dist/NOTICES.txt
printf '%s\n' "format: 1" "commit: $commit" "setting: TAVRELON_SERVER_HOST=ts.example.org" \
  "sha256-unsigned: $(printf '%064d' 5)" "sha256-signed: $(sha256sum < dist/tavrelon-ts3.exe | cut -d' ' -f1)" \
  "signer: $signer" > dist/BUILDINFO.txt
[ "${STANDIN_DIST:-}" != no_notices ] || rm dist/NOTICES.txt
EOF

# A curl in front of the real one that records every command line it is given.
mkdir -p "$work/shims"
cat > "$work/shims/curl" <<EOF
#!/usr/bin/env bash
printf '%s\n' "curl \$*" >> '$work/curl.log'
exec $(command -v curl) "\$@"
EOF
chmod +x "$work/shims/curl"

# Runs the script in REPO for TAG with the community's certificate (base64, as the forge's secret
# store holds it), the token and the API stand-in answering as SCENARIO; extra VAR=VALUE words
# change the environment (VAR= with nothing removes VAR).
#   release REPO TAG SCENARIO [VAR=VALUE...]
# Leaves $work/out, $work/err, $work/api.log, $work/standin.log, $work/summary.md; returns the
# script's exit status.
release() {
  local repo=$1 tag=$2 scenario=$3 api status
  shift 3
  rm -f "$work/port" "$work/api.log" "$work/standin.log" "$work/summary.md" "$work/curl.log"
  : > "$work/api.log"
  python3 "$here/releases_api.py" "$work/port" "$work/api.log" "$scenario" < /dev/null &
  api=$!
  for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.05; done
  [ -s "$work/port" ] || { echo "FAILED: the API stand-in did not start" >&2; kill "$api"; return 99; }
  local -A given=(
    [PATH]="$work/shims:$PATH" [no_proxy]=127.0.0.1 [NO_PROXY]=127.0.0.1 [TMPDIR]="$work/tmp"
    [GITHUB_API_URL]="http://127.0.0.1:$(cat "$work/port")" [GITHUB_REPOSITORY]=tavrelon/assistant
    [GITHUB_TOKEN]="$token" [GITHUB_STEP_SUMMARY]="$work/summary.md"
    [TAVRELON_SIGN_PKCS12_BASE64]="$(base64 < "$keys/signer.p12")" [TAVRELON_SIGN_PASSWORD]="$password"
    [TAVRELON_SIGN_TIMESTAMP]=http://timestamp.example.invalid
    [TAVRELON_RELEASE_SCRIPT]="$work/release-standin.sh" [STANDIN_LOG]="$work/standin.log"
    [STANDIN_SIGNER]="$signer" [STANDIN_TOKEN]="$token")
  local unset=(-u GITHUB_SHA -u TAVRELON_SIGN_PKCS12 -u TAVRELON_SIGN_CAFILE) word name environment=()
  for word in "$@"; do
    if [[ $word =~ ^[A-Za-z_][A-Za-z0-9_]*=$ ]]; then
      unset+=(-u "${word%=}")
      unset "given[${word%=}]"
    else
      given[${word%%=*}]=${word#*=}
    fi
  done
  for name in "${!given[@]}"; do environment+=("$name=${given[$name]}"); done
  rm -rf "$work/tmp" && mkdir -p "$work/tmp"
  (cd "$repo" && env "${unset[@]}" "${environment[@]}" bash scripts/tag-release.sh "$tag") \
    < /dev/null > "$work/out" 2> "$work/err"
  status=$?
  kill "$api" 2>/dev/null
  wait "$api" 2>/dev/null
  return "$status"
}
published() { [ "$(wc -l < "$work/api.log")" -eq 6 ] && contains "$work/api.log" '"draft": false'; }
untouched() { [ ! -s "$work/api.log" ]; }
unbuilt() { [ ! -e "$work/standin.log" ]; }

case $group in
version)
  # changelog's releases (newest first) | tag | what the script must say (empty: it publishes)
  while IFS='|' read -r releases tag expected; do
    read -ra versions <<< "$releases"
    repo "$work/repo" "$tag" "${versions[@]}" || exit 1
    release "$work/repo" "$tag" normal
    status=$?
    what="changelog [${releases:-none}], tag $tag"
    if [ -z "$expected" ]; then
      check "$what: published" eval '[ "$status" -eq 0 ] && published'
      [ "$status" -eq 0 ] || cat "$work/err" >&2
    else
      check "$what: refused (\"$expected\"), nothing built or sent" \
        eval '[ "$status" -eq 1 ] && contains "$work/err" "TAG RELEASE REFUSED: " && contains "$work/err" "$expected" && unbuilt && untouched'
    fi
  done <<'EOF'
|v1.0|
1.0|v1.1|
1.9 1.8|v1.10|
1.0|v1.2|is not the next version: the newest release in CHANGELOG.md is 1.0, so the next is v1.1
|v1.1|the newest release in CHANGELOG.md is none, so the next is v1.0
1.3|v2.0|so the next is v1.4
1.1 1.0|v1.1|v1.1 repeats the release 1.1 in CHANGELOG.md; the next release is v1.2
1.1 1.0|v1.0|v1.0 repeats the release 1.0
|1.0|the tag 1.0 is no version tag
|v1|the tag v1 is no version tag
|v1.0-rc1|the tag v1.0-rc1 is no version tag
|v01.0|the tag v01.0 is no version tag
|release|the tag release is no version tag
EOF

  # A tag on another commit than the one checked out, and one moved since the forge's event.
  repo "$work/repo" "" 1.0 || exit 1
  git -C "$work/repo" -c tag.gpgsign=false tag v1.1 &&
    git -C "$work/repo" -c user.name=m -c user.email=m@example.invalid -c commit.gpgsign=false commit -q --allow-empty -m later
  release "$work/repo" v1.1 normal
  status=$?
  check "a tag on the commit before HEAD: refused, nothing built or sent" \
    eval '[ $status -eq 1 ] && contains "$work/err" "the tag v1.1 points at $(git -C "$work/repo" rev-parse HEAD~1), but the commit checked out is $(git -C "$work/repo" rev-parse HEAD)" && unbuilt && untouched'
  repo "$work/repo" v1.1 1.0 || exit 1
  release "$work/repo" v1.1 normal GITHUB_SHA="$(printf '%040d' 3)"
  status=$?
  check "a tag whose push named another commit: refused" \
    eval '[ $status -eq 1 ] && contains "$work/err" "was pushed for $(printf "%040d" 3)" && unbuilt && untouched'
  release "$work/repo" v1.1 normal GITHUB_SHA="$(git -C "$work/repo" rev-parse HEAD)"
  status=$?
  check "a tag whose push named this commit: published" eval '[ $status -eq 0 ] && published'
  repo "$work/repo" "" 1.0 || exit 1
  release "$work/repo" v1.1 normal
  status=$?
  check "a tag that is not in the clone: refused" eval '[ $status -eq 1 ] && contains "$work/err" "the tag v1.1 is not in this clone" && unbuilt && untouched'
  ;;

refuse)
  repo "$work/repo" v1.0 || exit 1
  # what is changed | what the script must say | whether the build ran
  while IFS='|' read -r change expected built; do
    read -ra words <<< "$change"
    release "$work/repo" v1.0 normal "${words[@]}"
    status=$?
    if [ "$built" = built ]; then ran=true; else ran=unbuilt; fi
    check "$change: refused (\"$expected\"), nothing sent" \
      eval '[ "$status" -eq 1 ] && contains "$work/err" "TAG RELEASE REFUSED: $expected" && untouched && $ran'
  done <<EOF
TAVRELON_SIGN_PKCS12_BASE64= TAVRELON_SIGN_PASSWORD=|no certificate (TAVRELON_SIGN_PKCS12_BASE64 or TAVRELON_SIGN_PKCS12): an unsigned build is no release|
TAVRELON_SIGN_PKCS12_BASE64=|no certificate|
TAVRELON_SIGN_PASSWORD=|TAVRELON_SIGN_PASSWORD is not set: an unsigned build is no release|
TAVRELON_SIGN_PKCS12_BASE64= TAVRELON_SIGN_PKCS12=$keys/trial/publisher.p12|the certificate is the trial keys' (CN=Tavrelon Test Publisher,O=Tavrelon Test): a trial is never published|
TAVRELON_SIGN_TIMESTAMP=|TAVRELON_SIGN_TIMESTAMP names no time-stamp server: the signature would end with the certificate|
TAVRELON_SIGN_PASSWORD=wrong|the certificate cannot be opened with the password in TAVRELON_SIGN_PASSWORD|
TAVRELON_SIGN_PKCS12_BASE64=%%%not-base64%%%|TAVRELON_SIGN_PKCS12_BASE64 is not base64|
GITHUB_TOKEN=|GITHUB_TOKEN is not set|
GITHUB_API_URL=|GITHUB_API_URL is not set|
STANDIN_FAIL=1|scripts/release.sh failed (see above); nothing was published|built
STANDIN_DIST=no_notices|dist/NOTICES.txt is missing|built
STANDIN_DIST=other_commit|dist/BUILDINFO.txt records the commit $(printf "%040d" 1), not $(git -C "$work/repo" rev-parse HEAD)|built
STANDIN_DIST=bad_sums|dist/SHA256SUMS does not match the files of dist/|built
STANDIN_DIST=bad_notices|dist/SHA256SUMS does not match the files of dist/|built
STANDIN_DIST=unlisted|dist/SHA256SUMS has no line for tavrelon-ts3.exe|built
STANDIN_DIST=other_signer|dist/BUILDINFO.txt names the signer "CN=Someone Else", not $signer|built
EOF
  # The same trial keys given the way the forge would, as base64.
  release "$work/repo" v1.0 normal TAVRELON_SIGN_PKCS12_BASE64="$(base64 < "$keys/trial/publisher.p12")"
  status=$?
  check "the trial keys as base64: refused" eval '[ $status -eq 1 ] && contains "$work/err" "the trial keys" && unbuilt && untouched'
  # A certificate file given by its path (a maintainer's own run) is signed with, not refused.
  release "$work/repo" v1.0 normal TAVRELON_SIGN_PKCS12_BASE64= TAVRELON_SIGN_PKCS12="$keys/signer.p12"
  status=$?
  check "the community's certificate by its path: published" eval '[ $status -eq 0 ] && published && contains "$work/standin.log" "pkcs12: $keys/signer.p12"'
  ;;

publish)
  repo "$work/repo" v1.1 1.0 || exit 1
  before=$(date -u +%Y-%m-%d)
  release "$work/repo" v1.1 normal
  status=$?
  after=$(date -u +%Y-%m-%d)
  cat "$work/out"
  check "the release is published" [ "$status" -eq 0 ]
  digest=$(sha256sum < "$work/repo/dist/tavrelon-ts3.exe" | cut -d' ' -f1)
  # What the forge was sent, in order.
  python3 - "$work/api.log" "$work/repo/dist" "$token" "$digest" > "$work/sent" <<'EOF'
import hashlib, json, sys
log, dist, token, digest = sys.argv[1:5]
requests = [json.loads(line) for line in open(log)]
def say(what, ok):
    print(("ok" if ok else "WRONG") + ": " + what)
say("six requests", len(requests) == 6)
create, uploads, update = requests[0], requests[1:5], requests[-1]
say("first the release is made, as a draft of the tag",
    create["method"] == "POST" and create["path"] == "/repos/tavrelon/assistant/releases"
    and create["json"]["tag_name"] == "v1.1" and create["json"]["draft"] is True
    and create["json"]["name"] == "Tavrelon assistant 1.1" and digest in create["json"]["body"])
names = ["tavrelon-ts3.exe", "SHA256SUMS", "BUILDINFO.txt", "NOTICES.txt"]
say("then the four files, to the address the forge gave",
    [u["query"].get("name", [""])[0] for u in uploads] == names
    and all(u["method"] == "POST" and u["path"] == "/uploads/repos/tavrelon/assistant/releases/7/assets" for u in uploads))
say("each file's bytes unchanged, as octet-stream",
    all(u["sha256"] == hashlib.sha256(open(dist + "/" + n, "rb").read()).hexdigest()
        and u["content_type"] == "application/octet-stream" for u, n in zip(uploads, names)))
say("last the draft becomes the release",
    update["method"] == "PATCH" and update["path"] == "/repos/tavrelon/assistant/releases/7" and update["json"] == {"draft": False})
say("every request carries the token and asks for the API's JSON",
    all(r["authorization"] == "Bearer " + token and r["accept"] == "application/vnd.github+json" for r in requests))
EOF
  cat "$work/sent"
  check "the forge was sent what a release needs" eval '! grep -q "^WRONG" "$work/sent" && [ -s "$work/sent" ]'
  # The build: started without arguments (the commit's own settings), with the certificate in a
  # file only this user can read, the password and the time stamp, and without the token.
  check "scripts/release.sh was given no argument" contains "$work/standin.log" "arguments: 0"
  check "the certificate reached it as a file with the secret's bytes" \
    contains "$work/standin.log" "pkcs12-sha256: $(sha256sum < "$keys/signer.p12" | cut -d' ' -f1)"
  check "only the user can read that file" contains "$work/standin.log" "pkcs12-mode: 600"
  check "the password and the time stamp reached it" \
    eval 'contains "$work/standin.log" "password: $password" && contains "$work/standin.log" "timestamp: http://timestamp.example.invalid"'
  check "neither the token nor the base64 secret reached it" eval '! grep -q "environment" "$work/standin.log"'
  check "the certificate's file is gone afterwards" \
    eval '[ ! -e "$(sed -n "s/^pkcs12: //p" "$work/standin.log")" ] && [ -z "$(ls -A "$work/tmp")" ]'
  check "the token is on no command line" absent "$work/curl.log" "$token"
  check "the token is in no output" eval 'absent "$work/out" "$token" && absent "$work/err" "$token"'
  check "the password is in no output" eval 'absent "$work/out" "$password" && absent "$work/err" "$password"'
  # The maintainer's entry, as the guide's step 6 writes it, in the output and the job's summary.
  for where in out summary.md; do
    check "$where holds the changelog's entry with the published digest" eval '
      { contains "$work/$where" "## 1.1 – $before" || contains "$work/$where" "## 1.1 – $after"; } && contains "$work/$where" "- tavrelon-ts3.exe SHA-256: \`$digest\`" &&
      contains "$work/$where" "- unsigned build SHA-256: \`$(printf "%064d" 5)\`" &&
      contains "$work/$where" "- commit: \`$(git -C "$work/repo" rev-parse HEAD)\` (tag \`v1.1\`)" &&
      contains "$work/$where" "- voice server: \`ts.example.org\`" && contains "$work/$where" "- signer: $signer" &&
      contains "$work/$where" "- changes: WHAT CHANGED FOR MEMBERS"'
  done
  # The entry goes into CHANGELOG.md as it is, and the next tag is then checked against it.
  # The entry goes into CHANGELOG.md as the guide says (with a blank line before it); committed,
  # it makes v1.2 the next tag.
  { echo; sed -n '/^## 1.1 – /,/^- changes: /p' "$work/out"; } > "$work/entry"
  cp -r "$work/repo" "$work/next"
  sed -i "/^<!-- releases, newest first -->$/r $work/entry" "$work/next/CHANGELOG.md"
  git -C "$work/next" -c user.name=m -c user.email=m@example.invalid -c commit.gpgsign=false commit -q -am "Changelog: 1.1" &&
    git -C "$work/next" -c tag.gpgsign=false tag v1.2
  release "$work/next" v1.2 normal
  status=$?
  check "with the entry committed, v1.2 is the next tag" eval '[ $status -eq 0 ] && published'

  # The forge refusing: the release of the tag exists, an upload fails, a digest differs. The
  # release is never set public then.
  release "$work/repo" v1.1 exists
  status=$?
  check "a release of the tag that exists: failed, nothing uploaded" \
    eval '[ $status -eq 1 ] && contains "$work/err" "PUBLISHING FAILED: the forge did not make the release of v1.1 (HTTP 422)" && [ "$(wc -l < "$work/api.log")" -eq 1 ]'
  release "$work/repo" v1.1 upload_fails
  status=$?
  check "a failed upload: failed, the release stays a draft" \
    eval '[ $status -eq 1 ] && contains "$work/err" "the upload of NOTICES.txt failed (HTTP 500); the release of v1.1 stays a draft" && absent "$work/api.log" "PATCH"'
  release "$work/repo" v1.1 wrong_digest
  status=$?
  check "another digest in the forge's answer: failed, the release stays a draft" \
    eval '[ $status -eq 1 ] && contains "$work/err" "the forge'"'"'s digest of tavrelon-ts3.exe is sha256:" && absent "$work/api.log" "PATCH"'
  ;;

*)
  echo "unknown group $group" >&2
  exit 2
  ;;
esac

# A failed group leaves its folder for a look.
[ "$failures" -ne 0 ] || rm -rf "$work"
finish
