# The tests' machine for a maintainer on any distribution (README, "On another distribution"):
# Debian 12 with everything that tools/setup.sh installs, installed once, when the image is
# built. The checkout is bind-mounted at run time, and the tests run as the host user.
# The base is named by number, not codename: the one place outside roots/releases.sh's table
# that names a Debian release, since a Containerfile cannot read that table.
FROM docker.io/library/debian:12
COPY tools/setup.sh /opt/veskarn-setup/tools/setup.sh
COPY harness/wine-parts.sh /opt/veskarn-setup/harness/wine-parts.sh
COPY roots/root.sh /opt/veskarn-setup/roots/root.sh
# Lean as the project's Debian roots are: dpkg leaves out the packages' documentation, manuals
# and translations, which no test reads (roots/root.sh, debian_lean_paths).
# Wine first, in a layer of its own: Podman commits a layer through two scratch copies of it,
# so two layers of half the size need half the free disk that one would (6 GB, not 10).
RUN . /opt/veskarn-setup/roots/root.sh && printf '%s\n' "$debian_lean_paths" >/etc/dpkg/dpkg.cfg.d/veskarn-lean && \
    /opt/veskarn-setup/tools/setup.sh wine && apt-get clean && rm -rf /var/lib/apt/lists/*
RUN /opt/veskarn-setup/tools/setup.sh && apt-get clean && rm -rf /var/lib/apt/lists/*
WORKDIR /src
