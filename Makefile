# The two commands the README opens with: `make run` and `make test`. Each target installs the
# package set it needs (scripts/install-deps) and builds only what it uses.
JOBS   ?= $(shell nproc)
PREFIX ?= /usr/local
SERVER_URL ?=

RELEASE ?= build/release
TESTING := build/test
CONFIGURE_URL := $(if $(SERVER_URL),-DINVENTORY_SERVER_URL=$(SERVER_URL))
# The release tree without the tests; `run` leaves out the server, `server` the program (and
# with it Qt and libcurl).
CONFIGURE_RELEASE = cmake -S . -B $(RELEASE) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	-DINVENTORY_BUILD_TESTS=OFF $(CONFIGURE_URL)

.PHONY: deps release run test server bench soak fuzz install package clean

deps:
	@bash scripts/install-deps test

release:
	@bash scripts/install-deps run server
	$(CONFIGURE_RELEASE) -DINVENTORY_BUILD_PROGRAM=ON -DINVENTORY_BUILD_SERVER=ON
	cmake --build $(RELEASE) -j $(JOBS)

run:
	@bash scripts/install-deps run
	$(CONFIGURE_RELEASE) -DINVENTORY_BUILD_PROGRAM=ON -DINVENTORY_BUILD_SERVER=OFF
	cmake --build $(RELEASE) -j $(JOBS) --target inventory
	bash scripts/run-program $(RELEASE)/src/inventory run

test: deps
	cmake -S . -B $(TESTING) -DCMAKE_BUILD_TYPE=Debug -DINVENTORY_SANITIZE=ON \
		-DINVENTORY_BUILD_PROGRAM=ON -DINVENTORY_BUILD_SERVER=ON -DINVENTORY_BUILD_TESTS=ON \
		-DINVENTORY_WERROR=ON \
		-DINVENTORY_TEST_SERVER_FROM_ENV=ON
	cmake --build $(TESTING) -j $(JOBS)
	cd $(TESTING) && ctest --output-on-failure -j $(JOBS)

server:
	@bash scripts/install-deps server
	$(CONFIGURE_RELEASE) -DINVENTORY_BUILD_PROGRAM=OFF -DINVENTORY_BUILD_SERVER=ON
	cmake --build $(RELEASE) -j $(JOBS) --target inventory-server
	bash scripts/run-server $(RELEASE)/server/inventory-server

bench: release
	@bash scripts/install-deps bench
	bash bench/run $(RELEASE) README.md

# Not part of the tests: floods a release server on loopback and prints what it kept.
soak:
	@bash scripts/install-deps run server
	$(CONFIGURE_RELEASE) -DINVENTORY_BUILD_PROGRAM=ON -DINVENTORY_BUILD_SERVER=ON
	cmake --build $(RELEASE) -j $(JOBS) --target inventory-server soak_load
	bash bench/soak $(RELEASE)

# Each fuzzing harness for FUZZ_SECONDS (default 60), built with clang and libFuzzer in a tree of
# its own; what they find lands in fuzz/regressions/, which make test replays.
FUZZ_SECONDS ?= 60
FUZZING := build/fuzz

fuzz:
	@bash scripts/install-deps test fuzz
	cmake -S . -B $(FUZZING) -DCMAKE_CXX_COMPILER=clang++-16 -DINVENTORY_FUZZ=ON -DINVENTORY_BUILD_TESTS=OFF
	cmake --build $(FUZZING) -j $(JOBS) --target fuzz_harnesses
	FUZZ_SECONDS=$(FUZZ_SECONDS) bash scripts/run-fuzz $(FUZZING)

# The program and the server with their data files and manuals; the server's systemd units and
# configuration folder only come with its package.
install: release
	cmake --install $(RELEASE) --prefix $(PREFIX)

# Debian packages into build/packages/: inventory and inventory-server, built with Debian's
# hardening flags; PACKAGES=server builds the server's alone, in a tree without the program (no
# Qt needed). SERVER_URL sets the server the program is built for.
PACKAGES ?= all
PACKAGING := build/package-tree
PACKAGE_DIR := build/packages
BUILD_FLAGS := DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get

package:
	@bash scripts/install-deps package $(if $(filter server,$(PACKAGES)),,run)
	cmake -S . -B $(PACKAGING) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DINVENTORY_BUILD_TESTS=OFF \
		-DINVENTORY_BUILD_PROGRAM=$(if $(filter server,$(PACKAGES)),OFF,ON) $(CONFIGURE_URL) \
		"-DCMAKE_CXX_FLAGS=$$($(BUILD_FLAGS) CPPFLAGS) $$($(BUILD_FLAGS) CXXFLAGS)" \
		"-DCMAKE_EXE_LINKER_FLAGS=$$($(BUILD_FLAGS) LDFLAGS)"
	cmake --build $(PACKAGING) -j $(JOBS)
	rm -rf $(PACKAGE_DIR)
	cpack --config $(PACKAGING)/CPackConfig.cmake -B $(CURDIR)/$(PACKAGE_DIR)
	rm -rf $(PACKAGE_DIR)/_CPack_Packages
	@ls -1 $(PACKAGE_DIR)/*.deb

clean:
	rm -rf build
