namespace kb {}
