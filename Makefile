# Thin driver over the CMake presets.  `make run` and `make test` do what
# setup/run and setup/test do (a machine without make starts with those):
# each first checks the machine with setup/deps.sh, which installs what is
# missing (as root) or prints the apt-get line to run, and builds quietly
# (the log in build/build.log, shown when the build fails).
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
SAMPLE ?= samples/README.TXT.Z
OUT ?= build/README.TXT
export JOBS SAMPLE OUT

PREFIX ?= /usr/local

.PHONY: all deps build run test sanitize bench fuzz valgrind install clean

all: build

deps:
	@bash setup/deps.sh

build:
	@setup/build

run:
	@setup/run

test:
	@setup/test

sanitize: deps
	cmake --preset sanitize
	cmake --build --preset sanitize -j $(JOBS)
	ctest --preset sanitize -j $(JOBS)

bench:
	@bash setup/deps.sh bench
	cmake --preset bench
	cmake --build --preset bench -j $(JOBS)
	bench/run.sh

fuzz:
	@bash setup/deps.sh fuzz
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)
	fuzz/run.sh

# The commands under valgrind's memcheck: no invalid access, no leak.
valgrind:
	@bash setup/deps.sh valgrind
	JOBS=$(JOBS) tests/valgrind.sh

# The commands, the library, its headers, the CMake and pkg-config package
# files and the manual pages, under PREFIX.
install: build
	cmake --install build/default --prefix $(PREFIX)

clean:
	rm -rf build
