namespace portico {}
