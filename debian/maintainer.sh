#!/bin/sh
# The maintainer of a package built here, as Debian's own tools (dch,
# dh_make) take it from the environment: the address from DEBEMAIL, else
# EMAIL; the name from DEBFULLNAME, else from an address written as
# "Name <address>", else the project's "Tarvo16 developers". Prints
# "Name <address>", or nothing when neither variable holds an address.
email=${DEBEMAIL:-${EMAIL:-}}
[ -n "$email" ] || exit 0
name='Tarvo16 developers'
case "$email" in
  *'<'*'>')
    given=$(printf '%s' "$email" | sed 's/ *<.*//')
    [ -z "$given" ] || name=$given
    email=$(printf '%s' "$email" | sed 's/.*<\(.*\)>$/\1/') ;;
esac
[ -z "${DEBFULLNAME:-}" ] || name=$DEBFULLNAME
printf '%s <%s>\n' "$name" "$email"
