#!/usr/bin/env bash
# The release from a version tag, as the forge's release workflow runs it in a clone checked out
# at the tag (docs/maintaining.md, "A release"):
#   bash scripts/tag-release.sh TAG
# It refuses, before anything is built, a tag that is not the next version by the guide's rule
# (the first release is v1.0; each later one raises the number after the dot of the newest
# release in CHANGELOG.md by one), a tag that does not point at the commit checked out, and a
# build that would be unsigned or signed with the trial keys (scripts/trial-keys.sh). Then
# scripts/release.sh builds and signs the commit with the settings it holds (no -D argument: the
# community's settings are the defaults in cmake/settings.cmake, so the commit alone says what
# the release is), the files of dist/ are published to the tag's release, and the changelog's
# entry with the published digest is handed to the maintainer, who commits it.
#
# From the environment, never from the command line:
#   TAVRELON_SIGN_PKCS12_BASE64  the certificate with its key (PKCS#12), base64, as the forge's
#                                secret store holds it; written to a file only this user can read
#                                (or TAVRELON_SIGN_PKCS12, the path of such a file)
#   TAVRELON_SIGN_PASSWORD       its password
#   TAVRELON_SIGN_TIMESTAMP      the time-stamp server (required here: a release is time-stamped)
#   TAVRELON_SIGN_CAFILE         optional, as scripts/release.sh takes it
#   GITHUB_API_URL, GITHUB_REPOSITORY, GITHUB_TOKEN
#                                where the release goes and the token that may write it (the
#                                forge sets the first two; the workflow hands over the token)
#   GITHUB_STEP_SUMMARY          optional: the job's summary, which gets the changelog's entry
#   TAVRELON_RELEASE_SCRIPT      for the tests only: a stand-in for scripts/release.sh
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/toolchain.sh

refuse() {
  echo "TAG RELEASE REFUSED: $*" >&2
  exit 1
}
unpublished() {
  echo "PUBLISHING FAILED: $*" >&2
  exit 1
}

[ $# -eq 1 ] || { echo "usage: bash scripts/tag-release.sh TAG (for example v1.0)" >&2; exit 2; }
tag=$1

# The version rule, read from the tagged commit's CHANGELOG.md, whose headings are
# "## MAJOR.MINOR – DATE", newest first.
[[ $tag =~ ^v(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)$ ]] ||
  refuse "the tag $tag is no version tag (v1.0, v1.1, ...)"
version=${tag#v}
newest=$(git show HEAD:CHANGELOG.md 2>/dev/null | sed -n 's/^## \([0-9]*\.[0-9]*\) – .*/\1/p' | head -n 1)
if [ -n "$newest" ]; then
  next=${newest%.*}.$((${newest#*.} + 1))
else
  next=1.0
fi
if [ "$version" != "$next" ]; then
  if [ -n "$newest" ] && git show HEAD:CHANGELOG.md | grep -q "^## ${version//./\\.} – "; then
    refuse "$tag repeats the release $version in CHANGELOG.md; the next release is v$next"
  fi
  refuse "$tag is not the next version: the newest release in CHANGELOG.md is ${newest:-none}, so the next is v$next (docs/maintaining.md, \"A release\", step 3)"
fi

# The tag must name the commit checked out, which is the one that is built.
commit=$(git rev-parse HEAD)
tagged=$(git rev-parse -q --verify "refs/tags/$tag^{commit}" 2>/dev/null) ||
  refuse "the tag $tag is not in this clone"
[ "$tagged" = "$commit" ] || refuse "the tag $tag points at $tagged, but the commit checked out is $commit"
# The forge names the commit its tag event was for; a tag moved since then is not built.
[ -z "${GITHUB_SHA:-}" ] || [ "$GITHUB_SHA" = "$commit" ] ||
  refuse "the tag $tag was pushed for $GITHUB_SHA, but the commit checked out is $commit"

# The tools of what follows (openssl, curl, python3), as on a fresh machine or container.
bash scripts/deps.sh

# Where the release goes; checked before the build, which takes minutes.
for name in GITHUB_API_URL GITHUB_REPOSITORY GITHUB_TOKEN; do
  [ -n "${!name:-}" ] || refuse "$name is not set (the forge's releases API, the repository and a token that may write its releases)"
done
api=${GITHUB_API_URL%/}/repos/$GITHUB_REPOSITORY

# Secrets go to files that only this user can read, removed on exit.
secrets=$(mktemp -d)
trap 'rm -rf "$secrets"' EXIT
trap 'exit 1' INT TERM HUP
(umask 077 && printf 'Authorization: Bearer %s\n' "$GITHUB_TOKEN" > "$secrets/authorization")
unset GITHUB_TOKEN

# Only the community's signed build is a release: no signing variables is an unsigned build, and
# the trial keys' certificate is never for members.
if [ -n "${TAVRELON_SIGN_PKCS12_BASE64:-}" ]; then
  (umask 077 && printf '%s' "$TAVRELON_SIGN_PKCS12_BASE64" | base64 -d > "$secrets/certificate.p12") 2>/dev/null ||
    refuse "TAVRELON_SIGN_PKCS12_BASE64 is not base64"
  export TAVRELON_SIGN_PKCS12=$secrets/certificate.p12
fi
unset TAVRELON_SIGN_PKCS12_BASE64
[ -n "${TAVRELON_SIGN_PKCS12:-}" ] ||
  refuse "no certificate (TAVRELON_SIGN_PKCS12_BASE64 or TAVRELON_SIGN_PKCS12): an unsigned build is no release"
[ -n "${TAVRELON_SIGN_PASSWORD+set}" ] ||
  refuse "TAVRELON_SIGN_PASSWORD is not set: an unsigned build is no release"
# A signature without a time stamp ends with its certificate (README, "Signed releases").
[ -n "${TAVRELON_SIGN_TIMESTAMP:-}" ] ||
  refuse "TAVRELON_SIGN_TIMESTAMP names no time-stamp server: the signature would end with the certificate"
(umask 077 && printf '%s' "$TAVRELON_SIGN_PASSWORD" > "$secrets/password")
subject=""
for legacy in "" -legacy; do
  # shellcheck disable=SC2086 # $legacy is one option or none
  if subject=$(openssl pkcs12 $legacy -in "$TAVRELON_SIGN_PKCS12" -passin "file:$secrets/password" -nokeys -clcerts 2>/dev/null |
               openssl x509 -noout -subject -nameopt RFC2253 2>/dev/null | sed 's/^subject=//'); then
    break
  fi
  subject=""
done
rm -f "$secrets/password"
[ -n "$subject" ] || refuse "the certificate cannot be opened with the password in TAVRELON_SIGN_PASSWORD"
trial="CN=Tavrelon Test Publisher,O=Tavrelon Test"
[ "$subject" != "$trial" ] ||
  refuse "the certificate is the trial keys' ($trial): a trial is never published"

# The build. The token stays out of it; scripts/release.sh takes the signing variables itself.
release_script=${TAVRELON_RELEASE_SCRIPT:-scripts/release.sh}
bash "$release_script" || refuse "scripts/release.sh failed (see above); nothing was published"

# What is published is what scripts/release.sh made of this commit with this certificate.
product=$(product_of "$commit").exe
files=("$product" SHA256SUMS BUILDINFO.txt NOTICES.txt)
for file in "${files[@]}"; do
  [ -f "dist/$file" ] || refuse "dist/$file is missing"
done
# SHA256SUMS has a line for the executable (and one for the notices), each matching its file.
digest=$(sed -n "s/^\([0-9a-f]\{64\}\)  ${product//./\\.}\$/\1/p" dist/SHA256SUMS)
[ -n "$digest" ] || refuse "dist/SHA256SUMS has no line for $product"
(cd dist && sha256sum --quiet -c SHA256SUMS) > /dev/null 2>&1 || refuse "dist/SHA256SUMS does not match the files of dist/"
field() { sed -n "s/^$1: //p" dist/BUILDINFO.txt; }
[ "$(field commit)" = "$commit" ] || refuse "dist/BUILDINFO.txt records the commit $(field commit), not $commit"
[ "$(field signer)" = "$subject" ] || refuse "dist/BUILDINFO.txt names the signer \"$(field signer)\", not $subject"

# The changelog's entry, as step 6 of the guide writes it by hand.
entry=$(
  echo "## $version – $(date -u +%Y-%m-%d)"
  echo
  echo "- $product SHA-256: \`$digest\`"
  echo "- unsigned build SHA-256: \`$(field sha256-unsigned)\`"
  echo "- commit: \`$commit\` (tag \`$tag\`)"
  echo "- voice server: \`$(sed -n 's/^setting: TAVRELON_SERVER_HOST=//p' dist/BUILDINFO.txt)\`"
  echo "- signer: $subject"
  echo "- changes: WHAT CHANGED FOR MEMBERS"
)

# The forge's releases API: the release is made as a draft, gets the four files, and is published
# only once all of them are there, so that members never see a release without its checksums.
#   call METHOD URL [CURL ARGUMENTS...]: the answer's body in $secrets/answer, its status printed
call() {
  local method=$1 url=$2
  shift 2
  curl -sS -X "$method" -o "$secrets/answer" -w '%{http_code}' --max-time 600 \
    -H @"$secrets/authorization" -H 'Accept: application/vnd.github+json' \
    -H 'X-GitHub-Api-Version: 2022-11-28' "$@" "$url" || true
}
answer() { python3 -c 'import json, sys; print(json.load(open(sys.argv[1])).get(sys.argv[2], ""))' "$secrets/answer" "$1" 2>/dev/null; }
body=$(printf '%s\n' "The Tavrelon setup assistant $version, signed by $subject." "" \
  "- $product SHA-256: \`$digest\`" "- commit: \`$commit\`" "" \
  "Check the download with SHA256SUMS; BUILDINFO.txt lets anyone rebuild it (scripts/verify.sh).")
request=$(python3 -c 'import json, sys; print(json.dumps({"tag_name": sys.argv[1], "name": sys.argv[2], "body": sys.argv[3], "draft": True}))' \
  "$tag" "Tavrelon assistant $version" "$body")
status=$(call POST "$api/releases" -H 'Content-Type: application/json' --data-binary "$request")
[ "$status" = 201 ] || unpublished "the forge did not make the release of $tag (HTTP $status): $(head -c 300 "$secrets/answer" 2>/dev/null)"
id=$(answer id)
uploads=$(answer upload_url)
uploads=${uploads%%\{*}
{ [ -n "$id" ] && [ -n "$uploads" ]; } || unpublished "the forge's answer names no release id or upload address"
for file in "${files[@]}"; do
  status=$(call POST "$uploads?name=$file" -H 'Content-Type: application/octet-stream' --data-binary @"dist/$file")
  [ "$status" = 201 ] ||
    unpublished "the upload of $file failed (HTTP $status); the release of $tag stays a draft: delete it on the forge and run the workflow again"
  size=$(stat -c %s "dist/$file")
  { [ "$(answer name)" = "$file" ] && [ "$(answer size)" = "$size" ]; } ||
    unpublished "the forge holds $file as \"$(answer name)\" of $(answer size) bytes, not $size; the release of $tag stays a draft"
  # The forge computes each file's SHA-256 itself; where it names it, it must be ours.
  published=$(answer digest)
  [ -z "$published" ] || [ "$published" = "sha256:$(sha256sum "dist/$file" | cut -d' ' -f1)" ] ||
    unpublished "the forge's digest of $file is $published; the release of $tag stays a draft"
done
status=$(call PATCH "$api/releases/$id" -H 'Content-Type: application/json' --data-binary '{"draft":false}')
[ "$status" = 200 ] || unpublished "the draft release of $tag could not be published (HTTP $status)"

echo "published $tag: ${files[*]}"
echo "$product SHA-256: $digest"
echo
echo "The changelog's entry (add it below \"<!-- releases, newest first -->\" in CHANGELOG.md, say what changed, commit it):"
echo
echo "$entry"
if [ -n "${GITHUB_STEP_SUMMARY:-}" ]; then
  {
    echo "## Released $tag"
    echo
    echo "Add this entry to \`CHANGELOG.md\` below \`<!-- releases, newest first -->\`, replace"
    echo "\`WHAT CHANGED FOR MEMBERS\` with a line in plain words and commit it"
    echo "(docs/maintaining.md, \"A release\"): the next tag is checked against it."
    echo
    echo '```markdown'
    echo "$entry"
    echo '```'
  } >> "$GITHUB_STEP_SUMMARY"
fi
